// Windows Imaging Component backend of platform/picture.h.
#include "platform/picture.h"

#include <windows.h>
#include <wincodec.h>

namespace platform {

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  // Passes the address of p to a creating call as its out-parameter. A pointer already held is not
  // released first, so fill each Com just once.
  T** operator&() { return &p; }
  T* operator->() const { return p; }
};

// COM for the calling thread for as long as this lives; a thread that already has
// COM keeps it as it is.
struct ComScope {
  HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComScope() {
    // S_FALSE, COM already set up on this thread, also counts as success and needs its own
    // CoUninitialize; a failed call must not be balanced.
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

bool IsJpeg(const uint8_t* data, size_t size) { return data && size >= 3 && data[0] == 0xFF && data[1] == 0xD8; }

// Chains stream, decoder, first frame and converter to get 24-bit pixels. The stream reads the
// caller's bytes in place, so data must stay valid until return.
bool Decode(const uint8_t* data, size_t size, Image& image) {
  Com<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))))
    return false;
  Com<IWICStream> stream;
  if (FAILED(factory->CreateStream(&stream)) ||
      FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(data), DWORD(size))))
    return false;
  Com<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoder(GUID_ContainerFormatJpeg, nullptr, &decoder)) ||
      FAILED(decoder->Initialize(stream.p, WICDecodeMetadataCacheOnDemand)))
    return false;
  Com<IWICBitmapFrameDecode> frame;
  if (FAILED(decoder->GetFrame(0, &frame))) return false;
  Com<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat24bppRGB, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return false;
  UINT width = 0, height = 0;
  if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 || width > 65535 || height > 65535)
    return false;
  // Rows are packed without padding: a width of 5 gives 15 bytes, not 16.
  const UINT stride = width * 3;
  image.rgb.resize(size_t(stride) * height);
  if (FAILED(converter->CopyPixels(nullptr, stride, UINT(image.rgb.size()), image.rgb.data()))) return false;
  image.width = int(width);
  image.height = int(height);
  return true;
}

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Image& image) {
  image = Image{};
  if (!IsJpeg(data, size) || size > 0xFFFFFFFFu) return false;
  // Must outlive the interfaces, which Decode releases before it returns.
  ComScope com;
  if (!Decode(data, size, image)) {
    // Decode may have sized the pixel buffer before failing, so the caller gets an empty image
    // instead of a half-filled one.
    image = Image{};
    return false;
  }
  return true;
}

}  // namespace platform
