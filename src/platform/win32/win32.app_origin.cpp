#include "win32.app_origin.h"

#include <cstring>
#include <memory>

#include "platform/start_page.h"
#include "win32.strings.h"

namespace ostrel::platform::win32 {
namespace {

std::string step_error(const char* step, HRESULT hr) { return std::string(step) + ": " + hresult_text(hr); }

// A stream over a copy of `bytes`, freed with the stream.
ComPtr<IStream> memory_stream(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  if (!block) return nullptr;
  if (void* target = GlobalLock(block)) {
    std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(block);
  }
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream))) {
    GlobalFree(block);
    return nullptr;
  }
  ULARGE_INTEGER size;
  size.QuadPart = bytes.size();
  stream->SetSize(size);
  return stream;
}

}  // namespace

Status serve_start_page(ICoreWebView2* webview, ICoreWebView2Environment* environment, std::string html,
                        AppPageMaker pages) {
  const std::wstring filter = widen(start_page_https_url) + L"*";
  // The older form is meant for the main document's requests only; the
  // newer one names the request sources (documents, workers) it covers.
  HRESULT hr = S_OK;
  ComPtr<ICoreWebView2_22> webview22;
  if (SUCCEEDED(webview->QueryInterface(IID_ICoreWebView2_22, &webview22)))
    hr = webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
        filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
  else
    hr = webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("AddWebResourceRequestedFilter", hr));

  ComPtr<ICoreWebView2Environment> env(environment);
  auto page = std::make_shared<const std::string>(std::move(html));
  auto makers = std::make_shared<const AppPageMaker>(std::move(pages));
  EventRegistrationToken token;
  hr = webview->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler, IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [env, page, makers](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
            ComPtr<ICoreWebView2WebResourceRequest> request;
            LPWSTR uri = nullptr;
            if (FAILED(args->get_Request(&request)) || FAILED(request->get_Uri(&uri))) return S_OK;
            AppReply reply = answer_app_request(take_co_string(uri), *page, *makers);
            ComPtr<IStream> body = memory_stream(reply.body);
            std::wstring headers = L"Content-Type: " + widen(reply.content_type) + L"\r\nCache-Control: no-store";
            ComPtr<ICoreWebView2WebResourceResponse> response;
            if (FAILED(env->CreateWebResourceResponse(body.Get(), reply.status, widen(reply.reason).c_str(),
                                                      headers.c_str(), &response)))
              return S_OK;
            args->put_Response(response.Get());
            return S_OK;
          })
          .Get(),
      &token);
  if (FAILED(hr)) return make_error(ErrorKind::platform, step_error("WebResourceRequested", hr));

  if (FAILED(hr = webview->Navigate(widen(start_page_https_url).c_str())))
    return make_error(ErrorKind::platform, step_error("Navigate", hr));
  return ok();
}

}  // namespace ostrel::platform::win32
