#include "gtk.chrome_world.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* world = "ostrel-chrome";
constexpr const char* channel = "ostrelChromePress";

// The shell's press script, called in the world with the channel to the
// backend: only the bar's own presses reach it, the page cannot post there.
std::string press_script_in_world(const std::string& press_script) {
  return "(" + press_script + ")(function (name) { window.webkit.messageHandlers." + std::string(channel) +
         ".postMessage(name); });";
}

using Target = std::function<void(const std::string&)>;

}  // namespace

void install_chrome_world(WebKitUserContentManager* scripts, const std::string& press_script,
                          std::function<void(const std::string& name)> on_press) {
  const std::string source = press_script_in_world(press_script);
  WebKitUserScript* script =
      webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_in_world(scripts, channel, world)) return;
  g_signal_connect_data(
      scripts, (std::string("script-message-received::") + channel).c_str(),
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer p) {
        auto* target = static_cast<Target*>(p);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        if (!value || !jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string name = text ? text : "";
        g_free(text);
        (*target)(name);
      }),
      new Target(std::move(on_press)), [](gpointer p, GClosure*) { delete static_cast<Target*>(p); }, GConnectFlags(0));
}

}  // namespace ostrel::platform::gtk
