#include "win32.taskbar.h"

#include "platform/badge.h"
#include "core/diag_log.h"
#include "win32.badge_icon.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {

TaskbarOverlay::TaskbarOverlay() : button_created_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

TaskbarOverlay::~TaskbarOverlay() {
  if (icon_) DestroyIcon(icon_);
}

Status TaskbarOverlay::set_count(HWND window, std::int64_t count) {
  if (count < 0) count = 0;
  if (count == count_ && (icon_ || count == 0)) return ok();
  HICON next = nullptr;
  if (count > 0) {
    // The overlay's size: the system's small icon (16 pixels at 100 %).
    int size = GetSystemMetrics(SM_CXSMICON);
    auto text = badge_text(count);
    next = draw_badge_icon(nullptr, size, text, overlay_badge_layout(size, text));
    if (!next) return make_error(ErrorKind::platform, "taskbar overlay: the badge could not be drawn");
  }
  if (icon_) DestroyIcon(icon_);
  icon_ = next;
  count_ = count;
  return apply(window);
}

void TaskbarOverlay::button_created(HWND window) {
  if (count_ > 0) log_failure(apply(window), "[unread] badge on the new taskbar button");
}

Status TaskbarOverlay::apply(HWND window) {
  if (!window) return make_error(ErrorKind::unavailable, "taskbar overlay: no window");
  if (!list_ && !list_failed_) {
    HRESULT hr = CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                  reinterpret_cast<void**>(list_.GetAddressOf()));
    if (SUCCEEDED(hr)) hr = list_->HrInit();
    if (FAILED(hr)) {
      // No taskbar of that kind (an older shell): the tray still shows the count.
      list_.Reset();
      list_failed_ = true;
      return make_error(ErrorKind::platform, "ITaskbarList3: " + hresult_text(hr));
    }
  }
  if (!list_) return make_error(ErrorKind::unavailable, "ITaskbarList3: not available");
  HRESULT hr = list_->SetOverlayIcon(window, icon_, widen(unread_description(count_)).c_str());
  if (FAILED(hr)) return make_error(ErrorKind::platform, "SetOverlayIcon: " + hresult_text(hr));
  return ok();
}

}  // namespace ostrel::platform::win32
