#include "gtk.app_scheme.h"

#include "gtk.util.h"
#include "platform/start_page.h"

namespace ostrel::platform::gtk {
namespace {

struct AppPages {
  std::string start_page_html;
  AppPageMaker pages;
};

void answer(WebKitURISchemeRequest* request, gpointer data) {
  const auto* app_pages = static_cast<const AppPages*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  AppReply reply = answer_app_request(uri ? uri : "", app_pages->start_page_html, app_pages->pages);
  GBytes* bytes = g_bytes_new(reply.body.data(), reply.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(reply.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), reply.reason.c_str());
  webkit_uri_scheme_response_set_content_type(response.get(), reply.content_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

void serve_app_scheme(WebKitWebContext* context, std::string start_page_html, AppPageMaker pages) {
  const std::string scheme(app_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), answer,
                                         new AppPages{std::move(start_page_html), std::move(pages)},
                                         [](gpointer p) { delete static_cast<AppPages*>(p); });
}

}  // namespace ostrel::platform::gtk
