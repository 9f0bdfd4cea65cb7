// SPDX-License-Identifier: MIT
#include "shell/platform/windows/wic_decoder.hpp"

#include <windows.h>

#include <objidl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "access/reveal_paths.hpp"
#include "shell/engine/image.hpp"
#include "shell/engine/png_chunks.hpp"
#include "shell/platform/windows/desktop_steps.hpp"
#include "shell/platform/windows/shell_execute.hpp"
#include "shell/platform/windows/system_error.hpp"

namespace kestor::windows {
namespace {

using Microsoft::WRL::ComPtr;
using DecodedImage = SystemServices::DecodedImage;

// The bytes of a file are read in pieces of this size; the first piece is
// enough for the size declared in every header that decoding reads.
constexpr std::size_t piece_size = 64 * 1024;

// A read-only stream over bytes in memory that remembers whether a decoder
// asked for more than there was, so that a failure on data that ends early
// is told apart from one on data that is wrong.
class MemoryStream final : public IStream {
 public:
  MemoryStream(std::span<const std::uint8_t> bytes, std::shared_ptr<std::atomic<bool>> ran_out)
      : m_bytes(bytes), m_ran_out(std::move(ran_out)) {}

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_ISequentialStream || id == IID_IStream) {
      *out = static_cast<IStream*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --m_references;
    if (left == 0) delete this;
    return left;
  }

  // ISequentialStream
  HRESULT STDMETHODCALLTYPE Read(void* out, ULONG wanted, ULONG* read) override {
    const std::size_t left = m_bytes.size() - m_position;
    const std::size_t count = std::min<std::size_t>(wanted, left);
    if (count != 0) std::memcpy(out, m_bytes.data() + m_position, count);
    m_position += count;
    if (read != nullptr) *read = static_cast<ULONG>(count);
    if (count < wanted) *m_ran_out = true;
    return count < wanted ? S_FALSE : S_OK;
  }
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override {
    return STG_E_ACCESSDENIED;
  }

  // IStream
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin,
                                 ULARGE_INTEGER* position) override {
    std::int64_t base = 0;
    switch (origin) {
      case STREAM_SEEK_SET:
        break;
      case STREAM_SEEK_CUR:
        base = static_cast<std::int64_t>(m_position);
        break;
      case STREAM_SEEK_END:
        base = static_cast<std::int64_t>(m_bytes.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + move.QuadPart;
    if (target < 0) return STG_E_INVALIDFUNCTION;
    // A seek beyond the end is allowed; the next read finds nothing there.
    m_position = std::min<std::size_t>(static_cast<std::uint64_t>(target), m_bytes.size());
    if (position != nullptr) position->QuadPart = static_cast<std::uint64_t>(target);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                   ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (stat == nullptr) return STG_E_INVALIDPOINTER;
    *stat = {};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = m_bytes.size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IStream** out) override {
    if (out == nullptr) return E_POINTER;
    auto* clone = new MemoryStream(m_bytes, m_ran_out);
    clone->m_position = m_position;
    *out = clone;
    return S_OK;
  }

 private:
  ~MemoryStream() = default;

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_position = 0;
  std::atomic<ULONG> m_references{1};
  std::shared_ptr<std::atomic<bool>> m_ran_out;
};

// The text for a failed step: data of a known format that ended early is
// incomplete, data no decoder takes is of an unknown format, anything else
// is the system's. (Some decoders read the whole picture while the
// component looks for one that takes the data, so a cut picture can fail as
// "no decoder" too.)
std::string failure_text(HRESULT result, bool cut_short) {
  if (cut_short) return "the image is incomplete";
  if (result == WINCODEC_ERR_COMPONENTNOTFOUND || result == WINCODEC_ERR_UNKNOWNIMAGEFORMAT)
    return "unknown format";
  return system_error_text(static_cast<std::uint32_t>(result));
}

// Decodes the first frame of `bytes`; the error is the reason alone.
Result<DecodedImage> decode(std::span<const std::uint8_t> bytes) {
  // A decoder stops once it has the pixels: PNG data whose chunks do not
  // hold together (a length beyond the data, no IEND) would decode.
  if (auto refusal = PngChunks::check(bytes)) return make_error(std::move(*refusal));
  // Checked before a decoder sees the data: some allocate the picture as
  // soon as they read its header.
  const auto declared = declared_image_size(bytes);
  if (declared) {
    if (auto refusal = image_size_refusal(declared->width, declared->height))
      return make_error(std::move(*refusal));
  }

  enter_com_apartment();
  ComPtr<IWICImagingFactory> factory;
  HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_PPV_ARGS(&factory));
  if (FAILED(result)) return make_error(system_error_text(static_cast<std::uint32_t>(result)));

  auto ran_out = std::make_shared<std::atomic<bool>>(false);
  ComPtr<IStream> stream;
  stream.Attach(new MemoryStream(bytes, ran_out));
  // Readers that buffer ask for more than is left at the end of whole data
  // too: a short read tells of a cut picture only in a format whose header
  // was read whole.
  const auto cut_short = [&] { return declared && *ran_out; };
  const auto fail = [&](HRESULT failed) { return make_error(failure_text(failed, cut_short())); };

  ComPtr<IWICBitmapDecoder> decoder;
  result = factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                            &decoder);
  if (FAILED(result)) return fail(result);
  ComPtr<IWICBitmapFrameDecode> frame;
  result = decoder->GetFrame(0, &frame);
  if (FAILED(result)) return fail(result);
  UINT width = 0;
  UINT height = 0;
  result = frame->GetSize(&width, &height);
  if (FAILED(result)) return fail(result);
  if (width == 0 || height == 0) return make_error("nothing decoded");
  if (auto refusal = image_size_refusal(width, height)) return make_error(std::move(*refusal));

  // Straight (not premultiplied) alpha, one byte per channel; blue first,
  // the order every decoder converts to.
  ComPtr<IWICFormatConverter> converter;
  result = factory->CreateFormatConverter(&converter);
  if (FAILED(result)) return fail(result);
  result = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone,
                                 nullptr, 0.0, WICBitmapPaletteTypeCustom);
  if (FAILED(result))
    return make_error(cut_short() ? failure_text(result, true)
                                  : "the image could not be converted to RGBA");

  DecodedImage image;
  image.width = width;
  image.height = height;
  const UINT stride = width * 4;
  image.rgba.resize(std::size_t{stride} * height);
  result = converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.rgba.size()),
                                 image.rgba.data());
  if (FAILED(result)) return fail(result);
  for (std::size_t at = 0; at < image.rgba.size(); at += 4)
    std::swap(image.rgba[at], image.rgba[at + 2]);
  return image;
}

}  // namespace

Result<DecodedImage> decode_image_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return make_error("the image data is empty");
  auto image = decode(bytes);
  if (!image) return make_error("invalid image data: " + image.error_text());
  return image;
}

Result<DecodedImage> decode_image_file(const std::filesystem::path& path) {
  const auto fail = [&](std::string_view why) {
    return make_error("cannot read image " + access::utf8_text(path) + ": " + std::string(why));
  };
  std::ifstream file(path, std::ios::binary);
  if (!file) return fail("the file cannot be opened");
  // The first piece alone first: an image refused by its declared size is
  // not read any further.
  std::vector<std::uint8_t> bytes;
  bool first = true;
  while (file) {
    const std::size_t had = bytes.size();
    bytes.resize(had + piece_size);
    file.read(reinterpret_cast<char*>(bytes.data() + had), piece_size);
    bytes.resize(had + static_cast<std::size_t>(file.gcount()));
    if (first) {
      first = false;
      if (const auto declared = declared_image_size(bytes)) {
        if (auto refusal = image_size_refusal(declared->width, declared->height))
          return fail(*refusal);
      }
    }
  }
  if (file.bad()) return fail("the file cannot be read");
  auto image = decode(bytes);
  if (!image) return fail(image.error_text());
  return image;
}

}  // namespace kestor::windows
