// SPDX-License-Identifier: MIT
// Takes memory without end once the page has said it loaded: 64 MiB a turn, every byte
// written so that each page of it is the process's own. `busy`: in one loop that never
// returns, so that nothing else runs on the page's main thread; otherwise a turn every
// 20 ms.
function hoard(busy) {
  const kept = [];
  const take = () => {
    const block = new Uint8Array(64 << 20);
    block.fill((kept.length & 255) | 1);
    kept.push(block);
  };
  window.addEventListener('load', async () => {
    await report('loaded', {href: location.href});
    if (busy) {
      setTimeout(() => { for (;;) take(); }, 100);
    } else {
      setInterval(take, 20);
    }
  });
}
