// The runtime's find (ICoreWebView2Find, ICoreWebView2FindOptions) and what a
// test asks of the program's own find bar. As the runtime's: used on the UI
// thread only, a search is begun by Start with options the environment made
// (their values as at the call), FindNext and FindPrevious step through the
// search a Start began, the answer of Start and every event come later from
// the UI thread's queue, and the counts are those of a plain search through
// the page's text, which the test sets ("page-text"). A search whose options
// leave the runtime's own find bar on shows it, and the record says so.
#include <algorithm>
#include <cwctype>

#include "standin.h"

namespace standin {
namespace {

std::string flag(BOOL value) { return value ? "1" : "0"; }

std::wstring page_text;

struct Options : Com<ICoreWebView2FindOptions> {
  // The runtime's defaults: its own find bar shows unless suppressed.
  std::wstring term;
  BOOL case_sensitive = FALSE, highlight_all = TRUE, whole_word = FALSE, suppress_dialog = FALSE;
};

const ICoreWebView2FindOptionsVtbl* options_vtbl() {
  static const ICoreWebView2FindOptionsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2FindOptionsVtbl>();
    v.get_FindTerm = on_ui<"get_FindTerm"> | [](ICoreWebView2FindOptions* self, LPWSTR* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = co_string(self_of<Options>(self)->term);
      return S_OK;
    };
    v.put_FindTerm = on_ui<"put_FindTerm"> | [](ICoreWebView2FindOptions* self, LPCWSTR value) -> HRESULT {
      self_of<Options>(self)->term = value ? value : L"";
      return S_OK;
    };
// The four flags have one form each.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define STANDIN_FLAG(name, member)                                                                 \
  v.get_##name = on_ui<"get_" #name> | [](ICoreWebView2FindOptions* self, BOOL* out) -> HRESULT {  \
    if (!out) return E_POINTER;                                                                    \
    *out = self_of<Options>(self)->member;                                                         \
    return S_OK;                                                                                   \
  };                                                                                               \
  v.put_##name = on_ui<"put_" #name> | [](ICoreWebView2FindOptions* self, BOOL value) -> HRESULT { \
    self_of<Options>(self)->member = value;                                                        \
    return S_OK;                                                                                   \
  };
    // NOLINTEND(bugprone-macro-parentheses)
    STANDIN_FLAG(IsCaseSensitive, case_sensitive)
    STANDIN_FLAG(ShouldHighlightAllMatches, highlight_all)
    STANDIN_FLAG(ShouldMatchWord, whole_word)
    STANDIN_FLAG(SuppressDefaultFindDialog, suppress_dialog)
#undef STANDIN_FLAG
    return v;
  }();
  return &vtbl;
}

// What a Start took from its options.
struct Search {
  std::wstring term;
  BOOL case_sensitive = FALSE, whole_word = FALSE, suppress_dialog = FALSE;
  bool operator==(const Search&) const = default;
};

struct Find : Com<ICoreWebView2Find> {
  bool closed = false;
  bool session = false;  // a Start since the last Stop
  bool counted = false;  // ... and its answer has come: the counts hold
  unsigned starts = 0;   // an answer completes the Start of its number
  bool forward = true;   // the last step's direction: a Start of the same search repeats it
  Search search;
  int matches = 0, active = -1;  // the runtime's values before any search
  Handlers count_changed, active_changed;
  ~Find() {
    count_changed.clear();
    active_changed.clear();
  }
};

Find* current_find = nullptr;  // of the web view alive

int count_matches(const Search& search) {
  const std::wstring& term = search.term;
  if (term.empty()) return 0;
  auto fold = [&](wchar_t c) { return search.case_sensitive ? c : static_cast<wchar_t>(std::towlower(c)); };
  int found = 0;
  for (std::size_t at = 0; at + term.size() <= page_text.size();) {
    bool same = true;
    for (std::size_t i = 0; i < term.size() && same; ++i) same = fold(page_text[at + i]) == fold(term[i]);
    if (same) {
      ++found;
      at += term.size();
    } else {
      ++at;
    }
  }
  return found;
}

// The events are raised later, from the queue, on a find still open.
void raise(Find* find, bool count) {
  take_own(find);
  post([find, count] {
    if (!find->closed) {
      auto* sender = reinterpret_cast<ICoreWebView2Find*>(&find->iface);
      auto* none = static_cast<IUnknown*>(nullptr);
      std::size_t heard =
          count ? find->count_changed.invoke<ICoreWebView2FindMatchCountChangedEventHandler>(sender, none)
                : find->active_changed.invoke<ICoreWebView2FindActiveMatchIndexChangedEventHandler>(sender, none);
      record(std::string(count ? "MatchCountChanged " + std::to_string(find->matches)
                               : "ActiveMatchIndexChanged " + std::to_string(find->active)) +
             " handlers=" + std::to_string(heard));
    }
    drop_own(find);
  });
}

void step(Find* find, bool forward, const char* name) {
  find->forward = forward;
  int n = find->matches;
  if (n == 0)
    find->active = -1;
  else
    find->active = forward ? find->active % n + 1 : (find->active + n - 2) % n + 1;
  record(std::string("Find ") + name + " active=" + std::to_string(find->active) + "/" + std::to_string(n));
  raise(find, false);
}

// FindNext and FindPrevious: only within a search that Start began.
HRESULT step_call(ICoreWebView2Find* self, bool forward) {
  auto* find = self_of<Find>(self);
  const char* name = forward ? "FindNext" : "FindPrevious";
  if (!find->session) {
    violation(std::string("Find::") + name + " without a search: Start comes first");
    return S_OK;  // the runtime fails it silently
  }
  if (!find->counted) {
    record(std::string("Find ") + name + " before the search's start completed: nothing moves");
    return S_OK;
  }
  step(find, forward, name);
  return S_OK;
}

const ICoreWebView2FindVtbl* find_vtbl() {
  static const ICoreWebView2FindVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2FindVtbl>();
    v.get_ActiveMatchIndex = on_ui<"get_ActiveMatchIndex"> | [](ICoreWebView2Find* self, INT32* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = self_of<Find>(self)->active;
      return S_OK;
    };
    v.get_MatchCount = on_ui<"get_MatchCount"> | [](ICoreWebView2Find* self, INT32* out) -> HRESULT {
      if (!out) return E_POINTER;
      *out = self_of<Find>(self)->matches;
      return S_OK;
    };
    v.add_MatchCountChanged = on_ui<"add_MatchCountChanged"> |
                              [](ICoreWebView2Find* self, ICoreWebView2FindMatchCountChangedEventHandler* handler,
                                 EventRegistrationToken* token) -> HRESULT {
      if (!handler || !token) return E_POINTER;
      *token = self_of<Find>(self)->count_changed.add(handler);
      record("add_MatchCountChanged");
      return S_OK;
    };
    v.remove_MatchCountChanged =
        on_ui<"remove_MatchCountChanged"> | [](ICoreWebView2Find* self, EventRegistrationToken token) -> HRESULT {
      record("remove_MatchCountChanged");
      return self_of<Find>(self)->count_changed.remove(token);
    };
    v.add_ActiveMatchIndexChanged =
        on_ui<"add_ActiveMatchIndexChanged"> |
        [](ICoreWebView2Find* self, ICoreWebView2FindActiveMatchIndexChangedEventHandler* handler,
           EventRegistrationToken* token) -> HRESULT {
      if (!handler || !token) return E_POINTER;
      *token = self_of<Find>(self)->active_changed.add(handler);
      record("add_ActiveMatchIndexChanged");
      return S_OK;
    };
    v.remove_ActiveMatchIndexChanged =
        on_ui<"remove_ActiveMatchIndexChanged"> | [](ICoreWebView2Find* self, EventRegistrationToken token) -> HRESULT {
      record("remove_ActiveMatchIndexChanged");
      return self_of<Find>(self)->active_changed.remove(token);
    };
    v.Start = on_ui<"Start"> | [](ICoreWebView2Find* self, ICoreWebView2FindOptions* options,
                                  ICoreWebView2FindStartCompletedHandler* handler) -> HRESULT {
      auto* find = self_of<Find>(self);
      if (!options) return E_INVALIDARG;
      if (options->lpVtbl != options_vtbl()) {
        violation("Find::Start with options the environment did not make (CreateFindOptions)");
        return E_INVALIDARG;
      }
      const auto* given = self_of<Options>(options);
      Search search{given->term, given->case_sensitive, given->whole_word, given->suppress_dialog};
      record("Find Start term=" + narrow(search.term.c_str()) + " caseSensitive=" + flag(search.case_sensitive) +
             " highlightAll=" + flag(given->highlight_all) + " wholeWord=" + flag(search.whole_word) +
             " suppressDialog=" + flag(search.suppress_dialog));
      if (!search.suppress_dialog) record("runtime find bar shown term=" + narrow(search.term.c_str()));
      // The same search again goes on from its match, as the last step did;
      // anything else is a new search from the top.
      bool again = find->session && find->counted && search == find->search;
      unsigned number = ++find->starts;
      find->session = true;
      if (!again) {
        find->search = search;
        find->counted = false;
        find->matches = 0;
        find->active = -1;
      }
      if (handler) handler->lpVtbl->AddRef(handler);
      take_own(find);
      post([find, handler, number, again] {
        bool current = !find->closed && find->session && number == find->starts;
        if (current && again) {
          step(find, find->forward, "Start (the same search)");
        } else if (current) {
          find->matches = count_matches(find->search);
          find->active = find->matches > 0 ? 1 : -1;
          find->counted = true;
          record("Find Start completed matches=" + std::to_string(find->matches) +
                 " active=" + std::to_string(find->active));
        }
        if (handler) {
          handler->lpVtbl->Invoke(handler, find->closed ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK);
          handler->lpVtbl->Release(handler);
        }
        if (current && !again) {
          raise(find, true);
          raise(find, false);
        }
        drop_own(find);
      });
      return S_OK;
    };
    v.FindNext = on_ui<"FindNext"> | [](ICoreWebView2Find* self) -> HRESULT { return step_call(self, true); };
    v.FindPrevious = on_ui<"FindPrevious"> | [](ICoreWebView2Find* self) -> HRESULT { return step_call(self, false); };
    v.Stop = on_ui<"Stop"> | [](ICoreWebView2Find* self) -> HRESULT {
      auto* find = self_of<Find>(self);
      record(std::string("Find Stop") + (find->session ? "" : " (no search)"));
      find->session = false;
      find->counted = false;
      find->matches = 0;
      find->active = -1;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- the program's find bar

std::string class_of(HWND hwnd) {
  wchar_t name[64] = L"";
  GetClassNameW(hwnd, name, 64);
  return narrow(name);
}

std::string text_of(HWND hwnd) {
  if (!hwnd) return "";
  wchar_t text[512] = L"";
  GetWindowTextW(hwnd, text, 512);
  return narrow(text);
}

HWND find_bar_of(HWND window) { return FindWindowExW(window, nullptr, L"OstrelFindBar", nullptr); }

// Where the keyboard focus is, in the words of the record.
std::string focus_name(HWND window) {
  HWND focus = GetFocus();
  if (!focus) return "none";
  if (focus == window) return "window";
  HWND bar = find_bar_of(window);
  if (bar && focus == FindWindowExW(bar, nullptr, L"Edit", nullptr)) return "field";
  return class_of(focus);
}

// What the user sees of the bar: shown or not, where, the field's text and the count.
void record_find_bar(HWND window) {
  HWND bar = find_bar_of(window);
  if (!bar) return record("find-bar none");
  RECT at{};
  GetWindowRect(bar, &at);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&at), 2);
  RECT client{};
  GetClientRect(window, &client);
  record("find-bar visible=" + flag(IsWindowVisible(bar)) + " focus=" + focus_name(window) + " at=" +
         std::to_string(at.left) + "," + std::to_string(at.top) + " size=" + std::to_string(at.right - at.left) + "x" +
         std::to_string(at.bottom - at.top) + " right=" + std::to_string(client.right - at.right) + " text=\"" +
         text_of(FindWindowExW(bar, nullptr, L"Edit", nullptr)) + "\" count=\"" +
         text_of(FindWindowExW(bar, nullptr, L"Static", nullptr)) + "\"");
}

// The character a key types, as TranslateMessage makes it.
wchar_t typed_by(UINT virtual_key) {
  switch (virtual_key) {
    case VK_RETURN: return L'\r';
    case VK_ESCAPE: return 0x1b;
    case VK_BACK: return L'\b';
    default: return 0;
  }
}

}  // namespace

bool runtime_without_find() { return option("runtime-without-find").has_value(); }

void* make_find() {
  auto* find = make<Find>(find_vtbl(), "ICoreWebView2Find", {&IID_ICoreWebView2Find});
  current_find = find;
  return find;
}

void close_find(void* object) {
  auto* find = static_cast<Find*>(object);
  if (!find) return;
  find->closed = true;
  find->count_changed.clear();
  find->active_changed.clear();
  find->iface.lpVtbl = const_cast<ICoreWebView2FindVtbl*>(closed_vtbl<ICoreWebView2FindVtbl>());
  if (current_find == find) current_find = nullptr;
}

HRESULT create_find_options(ICoreWebView2FindOptions** out) {
  if (!out) return E_POINTER;
  auto* options = make<Options>(options_vtbl(), "ICoreWebView2FindOptions", {&IID_ICoreWebView2FindOptions});
  record("CreateFindOptions");
  *out = &options->iface;
  return S_OK;
}

void runtime_find_key(UINT virtual_key, bool ctrl, bool alt) {
  bool ctrl_f = virtual_key == 'F' && ctrl && !alt;
  bool f3 = virtual_key == VK_F3 && !ctrl && !alt;
  if (ctrl_f || f3) record("runtime find bar shown by the key");
}

bool find_command(const std::vector<std::string>& words, const std::string& line, HWND window) {
  const std::string& verb = words.at(0);
  auto rest = [&] {
    std::size_t at = line.find(' ');
    return at == std::string::npos ? std::string() : line.substr(at + 1);
  };
  if (verb == "page-text") {
    // The page's text changed: a search under way counts again.
    page_text = widen(rest());
    record("page-text length=" + std::to_string(page_text.size()));
    Find* find = current_find;
    if (find && find->session && find->counted) {
      int before = find->matches;
      find->matches = count_matches(find->search);
      if (find->matches != before) {
        find->active = find->matches == 0 ? -1 : std::min(std::max(find->active, 1), find->matches);
        raise(find, true);
      }
    }
    return true;
  }
  if (verb == "find-bar") {
    record_find_bar(window);
    return true;
  }
  if (verb == "type") {
    // Typed into whatever has the keyboard focus: the field only if the bar put it there.
    HWND focus = GetFocus();
    std::string text = rest();
    record("type " + text + " into " + focus_name(window));
    for (wchar_t c : widen(text)) SendMessageW(focus, WM_CHAR, c, 1);
    return true;
  }
  if (verb == "field-key") {
    HWND focus = GetFocus();
    auto key = static_cast<UINT>(std::stoul(words.at(1), nullptr, 0));
    record("field-key " + rest() + " into " + focus_name(window));
    HeldKeys held(words);
    SendMessageW(focus, WM_KEYDOWN, key, 1);
    if (wchar_t c = typed_by(key)) SendMessageW(focus, WM_CHAR, c, 1);
    SendMessageW(focus, WM_KEYUP, key, 0xC0000001);
    return true;
  }
  if (verb == "find-bar-press") {
    HWND bar = find_bar_of(window);
    std::string name = rest();
    for (HWND button = nullptr; bar && (button = FindWindowExW(bar, button, L"Button", nullptr));) {
      if (text_of(button) != name) continue;
      record("find-bar-press " + name);
      SendMessageW(button, BM_CLICK, 0, 0);
      return true;
    }
    record("find-bar-press: no button " + name);
    return true;
  }
  return false;
}

}  // namespace standin
