#include "win32.webview_find.h"

#include "core/diag_log.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

std::string step_error(const char* step, HRESULT hr) { return std::string(step) + ": " + hresult_text(hr); }

// A runtime that has the interface but refuses a step of setting it up: its
// own find stays in charge, and the log says why.
Status refused(const char* step, HRESULT hr) {
  std::string text = "find in page: " + step_error(step, FAILED(hr) ? hr : E_POINTER);
  log_line("[find] " + text + "; the runtime's own find bar stays");
  return make_error(ErrorKind::unavailable, text);
}

}  // namespace

Status WebViewFind::attach(ICoreWebView2* webview, ICoreWebView2Environment* environment) {
  if (find_) return ok();
  if (!webview || !environment) return make_error(ErrorKind::unavailable, "find in page: no web view");
  ComPtr<ICoreWebView2_28> webview28;
  HRESULT hr = webview->QueryInterface(IID_ICoreWebView2_28, &webview28);
  if (FAILED(hr)) return make_error(ErrorKind::unavailable, "find in page: the WebView2 Runtime has no find interface");
  ComPtr<ICoreWebView2Environment15> environment15;
  if (FAILED(hr = environment->QueryInterface(IID_ICoreWebView2Environment15, &environment15)))
    return refused("ICoreWebView2Environment15", hr);
  ComPtr<ICoreWebView2Find> find;
  if (FAILED(hr = webview28->get_Find(&find)) || !find) return refused("Find", hr);
  ComPtr<ICoreWebView2FindOptions> options;
  if (FAILED(hr = environment15->CreateFindOptions(&options)) || !options) return refused("CreateFindOptions", hr);
  // Our bar is the only one: the runtime's own stays hidden for our searches.
  if (FAILED(hr = options->put_SuppressDefaultFindDialog(TRUE))) return refused("SuppressDefaultFindDialog", hr);
  if (FAILED(hr = options->put_ShouldHighlightAllMatches(TRUE))) return refused("ShouldHighlightAllMatches", hr);
  if (FAILED(hr = options->put_IsCaseSensitive(FALSE))) return refused("IsCaseSensitive", hr);
  auto bound = std::make_shared<bool>(true);
  hr = find->add_MatchCountChanged(
      make_handler<ICoreWebView2FindMatchCountChangedEventHandler, IID_ICoreWebView2FindMatchCountChangedEventHandler>(
          [this, bound](ICoreWebView2Find*, IUnknown*) -> HRESULT {
            if (*bound) report_count();
            return S_OK;
          })
          .Get(),
      &count_token_);
  if (FAILED(hr)) return refused("MatchCountChanged", hr);
  find_ = find;
  options_ = options;
  bound_ = bound;
  session_ = false;
  return ok();
}

void WebViewFind::detach(bool live) {
  if (!find_) return;
  *bound_ = false;
  bound_.reset();
  if (live) {
    // Nothing to do about a refusal: the web view is going anyway.
    if (session_) (void)find_->Stop();
    (void)find_->remove_MatchCountChanged(count_token_);
  }
  find_.Reset();
  options_.Reset();
  session_ = false;
  if (bar_) bar_->engine_lost();
}

Status WebViewFind::start_search(const std::string& text, unsigned search) {
  if (!find_) return make_error(ErrorKind::unavailable, "find in page: no find");
  // A new text starts a new search from the top; the runtime takes the
  // options as they are at this call.
  HRESULT hr = options_->put_FindTerm(widen(text).c_str());
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("FindTerm", hr));
  auto bound = bound_;
  hr = find_->Start(options_.Get(),
                    make_handler<ICoreWebView2FindStartCompletedHandler, IID_ICoreWebView2FindStartCompletedHandler>(
                        [this, bound, search](HRESULT result) -> HRESULT {
                          if (!*bound || !bar_) return S_OK;
                          if (FAILED(result)) {
                            bar_->search_started(search, make_error(ErrorKind::platform, step_error("Find", result)));
                            return S_OK;
                          }
                          bar_->search_started(search, ok());
                          report_count();
                          return S_OK;
                        })
                        .Get());
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("Find Start", hr));
  session_ = true;
  return ok();
}

Status WebViewFind::step_search(bool forward) {
  if (!find_) return make_error(ErrorKind::unavailable, "find in page: no find");
  HRESULT hr = forward ? find_->FindNext() : find_->FindPrevious();
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error(forward ? "FindNext" : "FindPrevious", hr));
  return ok();
}

Status WebViewFind::stop_search() {
  if (!find_) return ok();
  session_ = false;
  HRESULT hr = find_->Stop();
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("Find Stop", hr));
  return ok();
}

void WebViewFind::report_count() {
  INT32 matches = 0;
  if (!find_ || !bar_ || FAILED(find_->get_MatchCount(&matches))) return;
  bar_->matches_counted(matches);
}

}  // namespace ostrel::platform::win32
