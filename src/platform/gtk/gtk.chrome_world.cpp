#include "gtk.chrome_world.h"

namespace ostrel::platform::gtk {
namespace {

constexpr const char* world = "ostrel-chrome";
constexpr const char* channel = "ostrelChromePress";

// Trusted primary presses on the bar's buttons only; one action per press
// (pointerdown and click both arrive) with the bar's own 250 ms debounce.
constexpr const char* press_script = R"js((function () {
  if (window.top !== window) return;
  var names = { refresh: true, minimize: true, maximize: true, close: true,
                'back-to-mail': true, 'open-in-browser': true };
  var last = 0;
  function onPress(event) {
    if (!event.isTrusted) return;
    if (typeof event.button === 'number' && event.button !== 0) return;
    var target = event.target;
    if (!target || typeof target.closest !== 'function') return;
    var button = target.closest('[data-action]');
    var root = document.getElementById('ostrel-win-chrome');
    if (!button || !root || !root.contains(button)) return;
    var name = button.getAttribute('data-action');
    if (!Object.prototype.hasOwnProperty.call(names, name)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var now = Date.now();
    if (now - last < 250) return;
    last = now;
    window.webkit.messageHandlers.ostrelChromePress.postMessage(name);
  }
  window.addEventListener('pointerdown', onPress, true);
  window.addEventListener('click', onPress, true);
})();)js";

using Target = std::function<void(const std::string&)>;

}  // namespace

void install_chrome_world(WebKitUserContentManager* scripts, std::function<void(const std::string& name)> on_press) {
  WebKitUserScript* script =
      webkit_user_script_new_for_world(press_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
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
