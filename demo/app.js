// SPDX-License-Identifier: MIT
// The demo panel's only script: the greeting form and the note for ordinary browsers.

const bridge = () => window.kestor;

function show(output, kind, text) {
  output.className = kind;
  output.textContent = text;
}

async function greet(event) {
  event.preventDefault();
  const output = document.getElementById('greet-result');
  const button = document.getElementById('greet-button');
  if (!bridge()) {
    show(output, 'error', 'window.kestor is not available: open this page in Kestor.');
    return;
  }
  button.disabled = true;
  try {
    const name = document.getElementById('name').value;
    show(output, 'ok', await bridge().invoke('greet', {name}));
  } catch (error) {
    // Command failures reject with the error text as a plain string.
    show(output, 'error', typeof error === 'string' ? error : String(error));
  } finally {
    button.disabled = false;
  }
}

document.getElementById('greet-form').addEventListener('submit', greet);
document.getElementById('bridge-missing').hidden = Boolean(bridge());
