// The taskbar's button list (ITaskbarList3) as the program meets it, only in
// its own process: registered for this process while the stand-in is loaded,
// it records the overlay icons the program sets.
#include "standin.h"

#include <shobjidl.h>

#include <algorithm>

namespace standin {
namespace {

struct TaskbarList : Com<ITaskbarList3> {};

// What the overlay shows: none, or its size and whether its middle is the
// badge's red with white (the number) in it.
std::string describe_icon(HICON icon) {
  if (!icon) return "none";
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return "unreadable";
  BITMAP bm{};
  GetObjectW(info.hbmColor, sizeof bm, &bm);
  int w = bm.bmWidth, h = bm.bmHeight;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof request.bmiHeader;
  request.bmiHeader.biWidth = w;
  request.bmiHeader.biHeight = -h;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, h, pixels.data(), &request, DIB_RGB_COLORS);
  DeleteDC(dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  int red = 0, white = 0;
  for (auto p : pixels) {
    unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (a > 200 && r > 180 && g < 80 && b < 80) ++red;
    if (a > 200 && r > 200 && g > 200 && b > 200) ++white;
  }
  return std::to_string(w) + "x" + std::to_string(h) + " red=" + std::to_string(red * 100 / std::max(1, w * h)) +
         "% white=" + std::to_string(white > 0 ? 1 : 0);
}

const ITaskbarList3Vtbl* taskbar_vtbl() {
  static const ITaskbarList3Vtbl vtbl = [] {
    auto v = base_vtbl<ITaskbarList3Vtbl>();
    v.HrInit = on_ui<"HrInit"> | [](ITaskbarList3*) -> HRESULT {
      record("ITaskbarList3 HrInit");
      return S_OK;
    };
    v.SetOverlayIcon =
        on_ui<"SetOverlayIcon"> | [](ITaskbarList3*, HWND hwnd, HICON icon, LPCWSTR description) -> HRESULT {
      wchar_t name[64] = L"";
      GetClassNameW(hwnd, name, 64);
      record("SetOverlayIcon window=" + narrow(name) + " icon=" + describe_icon(icon) +
             " description=" + narrow(description));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct Factory : Com<IClassFactory> {};

const IClassFactoryVtbl* factory_vtbl() {
  static const IClassFactoryVtbl vtbl = [] {
    auto v = base_vtbl<IClassFactoryVtbl>();
    v.CreateInstance = [](IClassFactory*, IUnknown* outer, REFIID iid, void** out) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      auto* list = new TaskbarList();
      list->iface.lpVtbl = const_cast<ITaskbarList3Vtbl*>(taskbar_vtbl());
      list->header.family = "ITaskbarList3";
      list->header.iids = {&IID_ITaskbarList, &IID_ITaskbarList2, &IID_ITaskbarList3};
      list->header.destroy = [](void* self) { delete reinterpret_cast<TaskbarList*>(self); };
      HRESULT hr = query_interface(list, iid, out);
      release(list);
      return hr;
    };
    v.LockServer = [](IClassFactory*, BOOL) -> HRESULT { return S_OK; };
    return v;
  }();
  return &vtbl;
}

}  // namespace

void register_taskbar() {
  static Factory* factory = nullptr;
  if (factory) return;
  factory = new Factory();
  factory->iface.lpVtbl = const_cast<IClassFactoryVtbl*>(factory_vtbl());
  factory->header.family = "IClassFactory";
  factory->header.iids = {&IID_IClassFactory};
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_TaskbarList, reinterpret_cast<IUnknown*>(factory), CLSCTX_INPROC_SERVER,
                                     REGCLS_MULTIPLEUSE, &cookie);
  record(std::string("taskbar list registered: ") + (SUCCEEDED(hr) ? "yes" : "no " + std::to_string(hr)));
}

}  // namespace standin
