// A COM object for one of WebView2's single-method handler interfaces, calling a
// function. Main thread (the SDK calls its handlers there).
#pragma once

#include <atomic>
#include <functional>
#include <utility>

#include "platform/win32/window/win32_internal.h"

namespace platform {

template <typename Interface, const IID* InterfaceId, typename... Arguments>
class ComHandler final : public Interface {
 public:
  using Function = std::function<HRESULT(Arguments...)>;

  // A new handler holding one reference, which the caller hands on or releases.
  static Interface* Make(Function function) { return new ComHandler(std::move(function)); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, *InterfaceId)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Arguments... arguments) override {
    return function_ ? function_(arguments...) : S_OK;
  }

 private:
  explicit ComHandler(Function function) : function_(std::move(function)) {}
  std::atomic<ULONG> references_{1};
  Function function_;
};

// Releases a COM reference and forgets it.
template <typename T>
void ReleaseCom(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace platform
