// The stand-in's objects: environment, controller, web view, settings,
// profile, cookie manager and the event arguments, each implementing only
// the methods the program calls. The runtime's answers come back through the
// UI thread's message queue, as the real one's do.
#include <shlobj.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin.h"

namespace standin {

namespace {

template <class T>
void unref(T* object) {
  if (object) release(object);
}

std::string flag(BOOL value) { return value ? "1" : "0"; }

// FNV-1a over the UTF-8 text: how the record names a script.
std::string fingerprint(const std::string& text) {
  std::uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

std::wstring downloads_folder() {
  PWSTR path = nullptr;
  std::wstring out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &path))) out = path;
  CoTaskMemFree(path);
  return out;
}

// ---------------------------------------------------------------- cookies

struct CookieData {
  std::wstring name, value, domain, path;
  double expires = -1;
  BOOL http_only = FALSE, secure = FALSE, session = TRUE;
  COREWEBVIEW2_COOKIE_SAME_SITE_KIND same_site = COREWEBVIEW2_COOKIE_SAME_SITE_KIND_LAX;
};

std::vector<CookieData> cookie_store;

std::string describe(const CookieData& c) {
  std::ostringstream out;
  out << narrow(c.name.c_str()) << "=" << narrow(c.value.c_str()) << " domain=" << narrow(c.domain.c_str())
      << " path=" << narrow(c.path.c_str()) << " expires=" << static_cast<long long>(c.expires)
      << " session=" << flag(c.session) << " httpOnly=" << flag(c.http_only) << " secure=" << flag(c.secure)
      << " sameSite=" << static_cast<int>(c.same_site);
  return out.str();
}

std::size_t erase_cookies(const std::wstring& name, const std::wstring& domain, const std::wstring& path);

// With "profile-keeps-cookies" in the options, the profile's persistent
// cookies outlive the run, in a file of the user data folder, as the
// runtime's profile keeps them.
std::wstring profile_cookie_file;

void save_profile_cookies() {
  if (profile_cookie_file.empty()) return;
  std::ofstream out(std::filesystem::path(profile_cookie_file), std::ios::binary | std::ios::trunc);
  for (const auto& c : cookie_store) {
    if (c.session) continue;
    out << narrow(c.name.c_str()) << '\t' << narrow(c.value.c_str()) << '\t' << narrow(c.domain.c_str()) << '\t'
        << narrow(c.path.c_str()) << '\t' << static_cast<long long>(c.expires) << '\t' << c.http_only << '\t'
        << c.secure << '\t' << static_cast<int>(c.same_site) << '\n';
  }
}

void load_profile_cookies(const std::wstring& user_data_folder) {
  if (!option("profile-keeps-cookies") || user_data_folder.empty()) return;
  profile_cookie_file = user_data_folder + L"\\standin-profile-cookies.txt";
  std::ifstream in(std::filesystem::path(profile_cookie_file), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab; (tab = line.find('\t', at)) != std::string::npos; at = tab + 1)
      f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    if (f.size() != 8) continue;
    CookieData c{widen(f[0]), widen(f[1]), widen(f[2]), widen(f[3])};
    c.expires = std::stod(f[4]);
    c.session = FALSE;
    c.http_only = f[5] == "1";
    c.secure = f[6] == "1";
    c.same_site = static_cast<COREWEBVIEW2_COOKIE_SAME_SITE_KIND>(std::stoi(f[7]));
    erase_cookies(c.name, c.domain, c.path);
    cookie_store.push_back(c);
  }
  record("profile cookies loaded count=" + std::to_string(cookie_store.size()));
}

struct Cookie : Com<ICoreWebView2Cookie> {
  CookieData data;
};

const ICoreWebView2CookieVtbl* cookie_vtbl() {
  static const ICoreWebView2CookieVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2CookieVtbl>();
    v.get_Name = on_ui<"get_Name"> | [](ICoreWebView2Cookie* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Cookie>(self)->data.name);
      return S_OK;
    };
    v.get_Value = on_ui<"get_Value"> | [](ICoreWebView2Cookie* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Cookie>(self)->data.value);
      return S_OK;
    };
    v.put_Value = on_ui<"put_Value"> | [](ICoreWebView2Cookie* self, LPCWSTR value) -> HRESULT {
      self_of<Cookie>(self)->data.value = value ? value : L"";
      return S_OK;
    };
    v.get_Domain = on_ui<"get_Domain"> | [](ICoreWebView2Cookie* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Cookie>(self)->data.domain);
      return S_OK;
    };
    v.get_Path = on_ui<"get_Path"> | [](ICoreWebView2Cookie* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Cookie>(self)->data.path);
      return S_OK;
    };
    v.get_Expires = on_ui<"get_Expires"> | [](ICoreWebView2Cookie* self, double* out) -> HRESULT {
      *out = self_of<Cookie>(self)->data.expires;
      return S_OK;
    };
    v.put_Expires = on_ui<"put_Expires"> | [](ICoreWebView2Cookie* self, double value) -> HRESULT {
      auto& data = self_of<Cookie>(self)->data;
      data.expires = value;
      data.session = value == -1 ? TRUE : FALSE;
      return S_OK;
    };
    v.get_IsHttpOnly = on_ui<"get_IsHttpOnly"> | [](ICoreWebView2Cookie* self, BOOL* out) -> HRESULT {
      *out = self_of<Cookie>(self)->data.http_only;
      return S_OK;
    };
    v.put_IsHttpOnly = on_ui<"put_IsHttpOnly"> | [](ICoreWebView2Cookie* self, BOOL value) -> HRESULT {
      self_of<Cookie>(self)->data.http_only = value;
      return S_OK;
    };
    v.get_SameSite =
        on_ui<"get_SameSite"> | [](ICoreWebView2Cookie* self, COREWEBVIEW2_COOKIE_SAME_SITE_KIND* out) -> HRESULT {
      *out = self_of<Cookie>(self)->data.same_site;
      return S_OK;
    };
    v.put_SameSite =
        on_ui<"put_SameSite"> | [](ICoreWebView2Cookie* self, COREWEBVIEW2_COOKIE_SAME_SITE_KIND value) -> HRESULT {
      self_of<Cookie>(self)->data.same_site = value;
      return S_OK;
    };
    v.get_IsSecure = on_ui<"get_IsSecure"> | [](ICoreWebView2Cookie* self, BOOL* out) -> HRESULT {
      *out = self_of<Cookie>(self)->data.secure;
      return S_OK;
    };
    v.put_IsSecure = on_ui<"put_IsSecure"> | [](ICoreWebView2Cookie* self, BOOL value) -> HRESULT {
      self_of<Cookie>(self)->data.secure = value;
      return S_OK;
    };
    v.get_IsSession = on_ui<"get_IsSession"> | [](ICoreWebView2Cookie* self, BOOL* out) -> HRESULT {
      *out = self_of<Cookie>(self)->data.session;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

Cookie* make_cookie(CookieData data) {
  auto* cookie = make<Cookie>(cookie_vtbl(), "ICoreWebView2Cookie", {&IID_ICoreWebView2Cookie});
  cookie->data = std::move(data);
  return cookie;
}

struct CookieList : Com<ICoreWebView2CookieList> {
  std::vector<CookieData> cookies;
};

const ICoreWebView2CookieListVtbl* cookie_list_vtbl() {
  static const ICoreWebView2CookieListVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2CookieListVtbl>();
    v.get_Count = on_ui<"get_Count"> | [](ICoreWebView2CookieList* self, UINT* out) -> HRESULT {
      *out = static_cast<UINT>(self_of<CookieList>(self)->cookies.size());
      return S_OK;
    };
    v.GetValueAtIndex =
        on_ui<"GetValueAtIndex"> | [](ICoreWebView2CookieList* self, UINT index, ICoreWebView2Cookie** out) -> HRESULT {
      auto& cookies = self_of<CookieList>(self)->cookies;
      if (index >= cookies.size()) return E_INVALIDARG;
      *out = &make_cookie(cookies[index])->iface;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct CookieManager : Com<ICoreWebView2CookieManager> {};

std::size_t erase_cookies(const std::wstring& name, const std::wstring& domain, const std::wstring& path) {
  std::size_t before = cookie_store.size();
  std::erase_if(cookie_store, [&](const CookieData& c) {
    return c.name == name && c.domain == domain && (path.empty() || c.path == path);
  });
  return before - cookie_store.size();
}

const ICoreWebView2CookieManagerVtbl* cookie_manager_vtbl() {
  static const ICoreWebView2CookieManagerVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2CookieManagerVtbl>();
    v.CreateCookie = on_ui<"CreateCookie"> | [](ICoreWebView2CookieManager*, LPCWSTR name, LPCWSTR value,
                                                LPCWSTR domain, LPCWSTR path, ICoreWebView2Cookie** out) -> HRESULT {
      CookieData data{name ? name : L"", value ? value : L"", domain ? domain : L"", path ? path : L""};
      record("CreateCookie " + narrow(data.name.c_str()) + " domain=" + narrow(data.domain.c_str()) +
             " path=" + narrow(data.path.c_str()));
      if (data.name.empty() || data.domain.empty()) return E_INVALIDARG;
      *out = &make_cookie(std::move(data))->iface;
      return S_OK;
    };
    v.AddOrUpdateCookie =
        on_ui<"AddOrUpdateCookie"> | [](ICoreWebView2CookieManager*, ICoreWebView2Cookie* cookie) -> HRESULT {
      const auto data = self_of<Cookie>(cookie)->data;
      // The rules a browser applies to any cookie set (RFC 6265bis): a
      // "__Host-" cookie is host-only, secure and for "/"; SameSite=None needs Secure.
      if (data.name.rfind(L"__Host-", 0) == 0 && (data.domain.front() == L'.' || !data.secure || data.path != L"/")) {
        record("AddOrUpdateCookie rejected (__Host- needs host-only, secure, path /) " + describe(data));
        return S_OK;
      }
      if (data.same_site == COREWEBVIEW2_COOKIE_SAME_SITE_KIND_NONE && !data.secure) {
        record("AddOrUpdateCookie rejected (SameSite=None without Secure) " + describe(data));
        return S_OK;
      }
      record("AddOrUpdateCookie " + describe(data));
      // Applied by the runtime's network process, after the call returns.
      post([data] {
        erase_cookies(data.name, data.domain, data.path);
        cookie_store.push_back(data);
        save_profile_cookies();
      });
      return S_OK;
    };
    v.GetCookies = on_ui<"GetCookies"> | [](ICoreWebView2CookieManager*, LPCWSTR uri,
                                            ICoreWebView2GetCookiesCompletedHandler* handler) -> HRESULT {
      record("GetCookies uri=" + narrow(uri) + " count=" + std::to_string(cookie_store.size()));
      if (!handler) return E_POINTER;
      handler->lpVtbl->AddRef(handler);
      post([handler] {
        auto* list = make<CookieList>(cookie_list_vtbl(), "ICoreWebView2CookieList", {&IID_ICoreWebView2CookieList});
        list->cookies = cookie_store;
        handler->lpVtbl->Invoke(handler, S_OK, &list->iface);
        unref(list);
        handler->lpVtbl->Release(handler);
      });
      return S_OK;
    };
    v.DeleteCookiesWithDomainAndPath =
        on_ui<"DeleteCookiesWithDomainAndPath"> |
        [](ICoreWebView2CookieManager*, LPCWSTR name, LPCWSTR domain, LPCWSTR path) -> HRESULT {
      std::size_t removed = erase_cookies(name ? name : L"", domain ? domain : L"", path ? path : L"");
      save_profile_cookies();
      record("DeleteCookiesWithDomainAndPath " + narrow(name) + " domain=" + narrow(domain) + " path=" + narrow(path) +
             " removed=" + std::to_string(removed));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- settings, profile

struct Settings : Com<ICoreWebView2Settings9> {
  std::wstring user_agent = L"StandIn/1.0";
  BOOL non_client_regions = FALSE;
  BOOL zoom_control = TRUE;
};

const ICoreWebView2Settings9Vtbl* settings_vtbl() {
  static const ICoreWebView2Settings9Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2Settings9Vtbl>();
    v.get_UserAgent = on_ui<"get_UserAgent"> | [](ICoreWebView2Settings9* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Settings>(self)->user_agent);
      return S_OK;
    };
    v.put_UserAgent = on_ui<"put_UserAgent"> | [](ICoreWebView2Settings9* self, LPCWSTR value) -> HRESULT {
      self_of<Settings>(self)->user_agent = value ? value : L"";
      record("put_UserAgent " + narrow(value));
      return S_OK;
    };
    v.put_IsNonClientRegionSupportEnabled =
        on_ui<"put_IsNonClientRegionSupportEnabled"> | [](ICoreWebView2Settings9* self, BOOL value) -> HRESULT {
      self_of<Settings>(self)->non_client_regions = value;
      record("put_IsNonClientRegionSupportEnabled " + flag(value));
      return S_OK;
    };
    v.put_IsZoomControlEnabled =
        on_ui<"put_IsZoomControlEnabled"> | [](ICoreWebView2Settings9* self, BOOL value) -> HRESULT {
      self_of<Settings>(self)->zoom_control = value;
      record("put_IsZoomControlEnabled " + flag(value));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct Profile : Com<ICoreWebView2Profile2> {};

const ICoreWebView2Profile2Vtbl* profile_vtbl() {
  static const ICoreWebView2Profile2Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2Profile2Vtbl>();
    v.ClearBrowsingDataAll =
        on_ui<"ClearBrowsingDataAll"> |
        [](ICoreWebView2Profile2*, ICoreWebView2ClearBrowsingDataCompletedHandler* handler) -> HRESULT {
      record("ClearBrowsingDataAll cookies=" + std::to_string(cookie_store.size()));
      cookie_store.clear();
      save_profile_cookies();
      if (!handler) return S_OK;
      handler->lpVtbl->AddRef(handler);
      post([handler] {
        handler->lpVtbl->Invoke(handler, S_OK);
        handler->lpVtbl->Release(handler);
      });
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- event arguments

struct NavigationStartingArgs : Com<ICoreWebView2NavigationStartingEventArgs> {
  std::wstring uri;
  BOOL cancel = FALSE, user = FALSE;
  UINT64 id = 0;
};

const ICoreWebView2NavigationStartingEventArgsVtbl* navigation_starting_vtbl() {
  static const ICoreWebView2NavigationStartingEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2NavigationStartingEventArgsVtbl>();
    v.get_Uri = on_ui<"get_Uri"> | [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<NavigationStartingArgs>(self)->uri);
      return S_OK;
    };
    v.get_IsUserInitiated =
        on_ui<"get_IsUserInitiated"> | [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<NavigationStartingArgs>(self)->user;
      return S_OK;
    };
    v.get_IsRedirected =
        on_ui<"get_IsRedirected"> | [](ICoreWebView2NavigationStartingEventArgs*, BOOL* out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.get_Cancel = on_ui<"get_Cancel"> | [](ICoreWebView2NavigationStartingEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<NavigationStartingArgs>(self)->cancel;
      return S_OK;
    };
    v.put_Cancel = on_ui<"put_Cancel"> | [](ICoreWebView2NavigationStartingEventArgs* self, BOOL value) -> HRESULT {
      self_of<NavigationStartingArgs>(self)->cancel = value;
      return S_OK;
    };
    v.get_NavigationId =
        on_ui<"get_NavigationId"> | [](ICoreWebView2NavigationStartingEventArgs* self, UINT64* out) -> HRESULT {
      *out = self_of<NavigationStartingArgs>(self)->id;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct NavigationCompletedArgs : Com<ICoreWebView2NavigationCompletedEventArgs2> {
  UINT64 id = 0;
  NavigationEnd end;
};

const ICoreWebView2NavigationCompletedEventArgs2Vtbl* navigation_completed_vtbl() {
  static const ICoreWebView2NavigationCompletedEventArgs2Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2NavigationCompletedEventArgs2Vtbl>();
    v.get_IsSuccess =
        on_ui<"get_IsSuccess"> | [](ICoreWebView2NavigationCompletedEventArgs2* self, BOOL* out) -> HRESULT {
      *out = self_of<NavigationCompletedArgs>(self)->end.success ? TRUE : FALSE;
      return S_OK;
    };
    v.get_WebErrorStatus = on_ui<"get_WebErrorStatus"> | [](ICoreWebView2NavigationCompletedEventArgs2* self,
                                                            COREWEBVIEW2_WEB_ERROR_STATUS* out) -> HRESULT {
      *out = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(self_of<NavigationCompletedArgs>(self)->end.web_error);
      return S_OK;
    };
    v.get_NavigationId =
        on_ui<"get_NavigationId"> | [](ICoreWebView2NavigationCompletedEventArgs2* self, UINT64* out) -> HRESULT {
      *out = self_of<NavigationCompletedArgs>(self)->id;
      return S_OK;
    };
    v.get_HttpStatusCode =
        on_ui<"get_HttpStatusCode"> | [](ICoreWebView2NavigationCompletedEventArgs2* self, int* out) -> HRESULT {
      *out = self_of<NavigationCompletedArgs>(self)->end.http_status;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct NewWindowArgs : Com<ICoreWebView2NewWindowRequestedEventArgs> {
  std::wstring uri;
  BOOL handled = FALSE;
};

const ICoreWebView2NewWindowRequestedEventArgsVtbl* new_window_vtbl() {
  static const ICoreWebView2NewWindowRequestedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2NewWindowRequestedEventArgsVtbl>();
    v.get_Uri = on_ui<"get_Uri"> | [](ICoreWebView2NewWindowRequestedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<NewWindowArgs>(self)->uri);
      return S_OK;
    };
    v.put_Handled = on_ui<"put_Handled"> | [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL value) -> HRESULT {
      self_of<NewWindowArgs>(self)->handled = value;
      return S_OK;
    };
    v.get_Handled = on_ui<"get_Handled"> | [](ICoreWebView2NewWindowRequestedEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<NewWindowArgs>(self)->handled;
      return S_OK;
    };
    v.get_IsUserInitiated =
        on_ui<"get_IsUserInitiated"> | [](ICoreWebView2NewWindowRequestedEventArgs*, BOOL* out) -> HRESULT {
      *out = TRUE;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct DownloadOperation : Com<ICoreWebView2DownloadOperation> {
  std::wstring uri, result_path;
  COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON interrupt_reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  Handlers state_changed;
  ~DownloadOperation() { state_changed.clear(); }
};

const ICoreWebView2DownloadOperationVtbl* download_operation_vtbl() {
  static const ICoreWebView2DownloadOperationVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2DownloadOperationVtbl>();
    v.add_StateChanged = on_ui<"add_StateChanged"> |
                         [](ICoreWebView2DownloadOperation* self, ICoreWebView2StateChangedEventHandler* handler,
                            EventRegistrationToken* token) -> HRESULT {
      *token = self_of<DownloadOperation>(self)->state_changed.add(handler);
      return S_OK;
    };
    v.remove_StateChanged = on_ui<"remove_StateChanged"> |
                            [](ICoreWebView2DownloadOperation* self, EventRegistrationToken token) -> HRESULT {
      return self_of<DownloadOperation>(self)->state_changed.remove(token);
    };
    v.get_Uri = on_ui<"get_Uri"> | [](ICoreWebView2DownloadOperation* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<DownloadOperation>(self)->uri);
      return S_OK;
    };
    v.get_ResultFilePath =
        on_ui<"get_ResultFilePath"> | [](ICoreWebView2DownloadOperation* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<DownloadOperation>(self)->result_path);
      return S_OK;
    };
    v.get_State =
        on_ui<"get_State"> | [](ICoreWebView2DownloadOperation* self, COREWEBVIEW2_DOWNLOAD_STATE* out) -> HRESULT {
      *out = self_of<DownloadOperation>(self)->state;
      return S_OK;
    };
    // NONE unless the download was interrupted, as the runtime reports it.
    v.get_InterruptReason = [](ICoreWebView2DownloadOperation* self,
                               COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) -> HRESULT {
      *out = self_of<DownloadOperation>(self)->interrupt_reason;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct DownloadStartingArgs : Com<ICoreWebView2DownloadStartingEventArgs> {
  DownloadOperation* operation = nullptr;
  std::wstring result_path;
  BOOL cancel = FALSE, handled = FALSE;
  ~DownloadStartingArgs() { unref(operation); }
};

const ICoreWebView2DownloadStartingEventArgsVtbl* download_starting_vtbl() {
  static const ICoreWebView2DownloadStartingEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2DownloadStartingEventArgsVtbl>();
    v.get_DownloadOperation = on_ui<"get_DownloadOperation"> | [](ICoreWebView2DownloadStartingEventArgs* self,
                                                                  ICoreWebView2DownloadOperation** out) -> HRESULT {
      auto* operation = self_of<DownloadStartingArgs>(self)->operation;
      add_ref(operation);
      *out = &operation->iface;
      return S_OK;
    };
    v.get_Cancel = on_ui<"get_Cancel"> | [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<DownloadStartingArgs>(self)->cancel;
      return S_OK;
    };
    v.put_Cancel = on_ui<"put_Cancel"> | [](ICoreWebView2DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
      self_of<DownloadStartingArgs>(self)->cancel = value;
      return S_OK;
    };
    v.get_ResultFilePath =
        on_ui<"get_ResultFilePath"> | [](ICoreWebView2DownloadStartingEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<DownloadStartingArgs>(self)->result_path);
      return S_OK;
    };
    v.put_ResultFilePath =
        on_ui<"put_ResultFilePath"> | [](ICoreWebView2DownloadStartingEventArgs* self, LPCWSTR value) -> HRESULT {
      self_of<DownloadStartingArgs>(self)->result_path = value ? value : L"";
      return S_OK;
    };
    v.get_Handled = on_ui<"get_Handled"> | [](ICoreWebView2DownloadStartingEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<DownloadStartingArgs>(self)->handled;
      return S_OK;
    };
    v.put_Handled = on_ui<"put_Handled"> | [](ICoreWebView2DownloadStartingEventArgs* self, BOOL value) -> HRESULT {
      self_of<DownloadStartingArgs>(self)->handled = value;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct PermissionArgs : Com<ICoreWebView2PermissionRequestedEventArgs> {
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

const ICoreWebView2PermissionRequestedEventArgsVtbl* permission_vtbl() {
  static const ICoreWebView2PermissionRequestedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2PermissionRequestedEventArgsVtbl>();
    v.get_Uri = on_ui<"get_Uri"> | [](ICoreWebView2PermissionRequestedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<PermissionArgs>(self)->uri);
      return S_OK;
    };
    v.get_PermissionKind = on_ui<"get_PermissionKind"> | [](ICoreWebView2PermissionRequestedEventArgs* self,
                                                            COREWEBVIEW2_PERMISSION_KIND* out) -> HRESULT {
      *out = self_of<PermissionArgs>(self)->kind;
      return S_OK;
    };
    v.get_IsUserInitiated =
        on_ui<"get_IsUserInitiated"> | [](ICoreWebView2PermissionRequestedEventArgs*, BOOL* out) -> HRESULT {
      *out = TRUE;
      return S_OK;
    };
    v.get_State = on_ui<"get_State"> |
                  [](ICoreWebView2PermissionRequestedEventArgs* self, COREWEBVIEW2_PERMISSION_STATE* out) -> HRESULT {
      *out = self_of<PermissionArgs>(self)->state;
      return S_OK;
    };
    v.put_State = on_ui<"put_State"> |
                  [](ICoreWebView2PermissionRequestedEventArgs* self, COREWEBVIEW2_PERMISSION_STATE value) -> HRESULT {
      self_of<PermissionArgs>(self)->state = value;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct ProcessFailedArgs : Com<ICoreWebView2ProcessFailedEventArgs> {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
};

const ICoreWebView2ProcessFailedEventArgsVtbl* process_failed_vtbl() {
  static const ICoreWebView2ProcessFailedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2ProcessFailedEventArgsVtbl>();
    v.get_ProcessFailedKind = on_ui<"get_ProcessFailedKind"> | [](ICoreWebView2ProcessFailedEventArgs* self,
                                                                  COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
      *out = self_of<ProcessFailedArgs>(self)->kind;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- web resources

struct ResourceResponse : Com<ICoreWebView2WebResourceResponse> {
  int status = 0;
  std::wstring reason, headers;
  std::string body;
};

const ICoreWebView2WebResourceResponseVtbl* resource_response_vtbl() {
  static const ICoreWebView2WebResourceResponseVtbl vtbl = base_vtbl<ICoreWebView2WebResourceResponseVtbl>();
  return &vtbl;
}

// The whole content of `stream`, read as the runtime does: from its start.
std::string read_stream(IStream* stream) {
  std::string out;
  if (!stream) return out;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  char buffer[4096];
  for (;;) {
    ULONG got = 0;
    HRESULT hr = stream->Read(buffer, sizeof buffer, &got);
    out.append(buffer, got);
    if (FAILED(hr) || got == 0) break;
  }
  return out;
}

struct ResourceRequest : Com<ICoreWebView2WebResourceRequest> {
  std::wstring uri;
};

const ICoreWebView2WebResourceRequestVtbl* resource_request_vtbl() {
  static const ICoreWebView2WebResourceRequestVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2WebResourceRequestVtbl>();
    v.get_Uri = on_ui<"get_Uri"> | [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<ResourceRequest>(self)->uri);
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct ResourceRequestedArgs : Com<ICoreWebView2WebResourceRequestedEventArgs> {
  ResourceRequest* request = nullptr;
  ResourceResponse* response = nullptr;
  ~ResourceRequestedArgs() {
    unref(request);
    unref(response);
  }
};

const ICoreWebView2WebResourceRequestedEventArgsVtbl* resource_requested_vtbl() {
  static const ICoreWebView2WebResourceRequestedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2WebResourceRequestedEventArgsVtbl>();
    v.get_Request = on_ui<"get_Request"> | [](ICoreWebView2WebResourceRequestedEventArgs* self,
                                              ICoreWebView2WebResourceRequest** out) -> HRESULT {
      auto* request = self_of<ResourceRequestedArgs>(self)->request;
      add_ref(request);
      *out = &request->iface;
      return S_OK;
    };
    v.put_Response = on_ui<"put_Response"> | [](ICoreWebView2WebResourceRequestedEventArgs* self,
                                                ICoreWebView2WebResourceResponse* value) -> HRESULT {
      auto* args = self_of<ResourceRequestedArgs>(self);
      if (value) add_ref(value);  // only the stand-in's own responses reach here
      unref(args->response);
      args->response = reinterpret_cast<ResourceResponse*>(value);
      return S_OK;
    };
    v.get_ResourceContext = on_ui<"get_ResourceContext"> | [](ICoreWebView2WebResourceRequestedEventArgs*,
                                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
      *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// A page's notification; the program reports what became of it.
struct Notification : Com<ICoreWebView2Notification> {
  int number = 0;
  std::wstring title, body, tag;
};

const ICoreWebView2NotificationVtbl* notification_vtbl() {
  static const ICoreWebView2NotificationVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2NotificationVtbl>();
    v.get_Title = on_ui<"get_Title"> | [](ICoreWebView2Notification* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Notification>(self)->title);
      return S_OK;
    };
    v.get_Body = on_ui<"get_Body"> | [](ICoreWebView2Notification* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Notification>(self)->body);
      return S_OK;
    };
    v.get_Tag = on_ui<"get_Tag"> | [](ICoreWebView2Notification* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<Notification>(self)->tag);
      return S_OK;
    };
    v.ReportShown = on_ui<"ReportShown"> | [](ICoreWebView2Notification* self) -> HRESULT {
      record("ReportShown " + std::to_string(self_of<Notification>(self)->number));
      return S_OK;
    };
    v.ReportClicked = on_ui<"ReportClicked"> | [](ICoreWebView2Notification* self) -> HRESULT {
      record("ReportClicked " + std::to_string(self_of<Notification>(self)->number));
      return S_OK;
    };
    v.ReportClosed = on_ui<"ReportClosed"> | [](ICoreWebView2Notification* self) -> HRESULT {
      record("ReportClosed " + std::to_string(self_of<Notification>(self)->number));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct NotificationArgs : Com<ICoreWebView2NotificationReceivedEventArgs> {
  std::wstring origin;
  Notification* notification = nullptr;
  BOOL handled = FALSE;
};

const ICoreWebView2NotificationReceivedEventArgsVtbl* notification_args_vtbl() {
  static const ICoreWebView2NotificationReceivedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2NotificationReceivedEventArgsVtbl>();
    v.get_SenderOrigin =
        on_ui<"get_SenderOrigin"> | [](ICoreWebView2NotificationReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<NotificationArgs>(self)->origin);
      return S_OK;
    };
    v.get_Notification = on_ui<"get_Notification"> | [](ICoreWebView2NotificationReceivedEventArgs* self,
                                                        ICoreWebView2Notification** out) -> HRESULT {
      auto* notification = self_of<NotificationArgs>(self)->notification;
      add_ref(notification);
      *out = &notification->iface;
      return S_OK;
    };
    v.get_Handled = on_ui<"get_Handled"> | [](ICoreWebView2NotificationReceivedEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<NotificationArgs>(self)->handled;
      return S_OK;
    };
    v.put_Handled = on_ui<"put_Handled"> | [](ICoreWebView2NotificationReceivedEventArgs* self, BOOL value) -> HRESULT {
      self_of<NotificationArgs>(self)->handled = value;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct KeyArgs : Com<ICoreWebView2AcceleratorKeyPressedEventArgs> {
  UINT virtual_key = 0;
  BOOL handled = FALSE;
  BOOL repeat = FALSE;  // the key was already down: the keyboard's auto-repeat
};

const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl* key_args_vtbl() {
  static const ICoreWebView2AcceleratorKeyPressedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2AcceleratorKeyPressedEventArgsVtbl>();
    v.get_KeyEventKind = on_ui<"get_KeyEventKind"> |
                         [](ICoreWebView2AcceleratorKeyPressedEventArgs*, COREWEBVIEW2_KEY_EVENT_KIND* out) -> HRESULT {
      *out = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
      return S_OK;
    };
    v.get_VirtualKey =
        on_ui<"get_VirtualKey"> | [](ICoreWebView2AcceleratorKeyPressedEventArgs* self, UINT* out) -> HRESULT {
      *out = self_of<KeyArgs>(self)->virtual_key;
      return S_OK;
    };
    v.get_Handled = on_ui<"get_Handled"> | [](ICoreWebView2AcceleratorKeyPressedEventArgs* self, BOOL* out) -> HRESULT {
      *out = self_of<KeyArgs>(self)->handled;
      return S_OK;
    };
    v.get_PhysicalKeyStatus = on_ui<"get_PhysicalKeyStatus"> | [](ICoreWebView2AcceleratorKeyPressedEventArgs* self,
                                                                  COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) -> HRESULT {
      *out = COREWEBVIEW2_PHYSICAL_KEY_STATUS{};
      out->RepeatCount = 1;
      out->WasKeyDown = self_of<KeyArgs>(self)->repeat;
      return S_OK;
    };
    v.put_Handled =
        on_ui<"put_Handled"> | [](ICoreWebView2AcceleratorKeyPressedEventArgs* self, BOOL value) -> HRESULT {
      self_of<KeyArgs>(self)->handled = value;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

struct WebMessageArgs : Com<ICoreWebView2WebMessageReceivedEventArgs> {
  std::wstring source, text;
};

const ICoreWebView2WebMessageReceivedEventArgsVtbl* web_message_vtbl() {
  static const ICoreWebView2WebMessageReceivedEventArgsVtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2WebMessageReceivedEventArgsVtbl>();
    v.get_Source = on_ui<"get_Source"> | [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<WebMessageArgs>(self)->source);
      return S_OK;
    };
    v.TryGetWebMessageAsString =
        on_ui<"TryGetWebMessageAsString"> | [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<WebMessageArgs>(self)->text);
      return S_OK;
    };
    v.get_WebMessageAsJson =
        on_ui<"get_WebMessageAsJson"> | [](ICoreWebView2WebMessageReceivedEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = co_string(L"\"" + self_of<WebMessageArgs>(self)->text + L"\"");
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- web view

struct WebView : Com<ICoreWebView2_28> {
  HWND parent = nullptr;
  std::wstring source = L"about:blank";
  UINT64 next_navigation = 1;
  Settings* settings = nullptr;
  CookieManager* cookies = nullptr;
  Profile* profile = nullptr;
  std::wstring title;
  Handlers navigation_starting, navigation_completed, new_window, download_starting, permission, process_failed,
      resource_requested, title_changed, notification_received, web_message;
  // What the page's scripts do at a press on the bar: post a web message
  // (a registered script uses the web message channel) or navigate.
  bool scripts_post_presses = false;
  std::string press_script;                    // the script that posts them: it names the buttons it takes
  bool beforeunload = false;                   // the page asks before it is left (an unsaved draft)
  int scripts_added = 0, scripts_active = 0;   // page scripts registered, and confirmed
  std::vector<std::wstring> resource_filters;  // without their trailing "*"
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL memory_target = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
  void* find = nullptr;  // ICoreWebView2Find (standin_find.cpp)
  ~WebView() {
    drop_own(settings);
    drop_own(cookies);
    drop_own(profile);
    drop_own(find);
  }
};

WebView* the_webview = nullptr;

ICoreWebView2* sender() { return reinterpret_cast<ICoreWebView2*>(&the_webview->iface); }

// The document's request: when a filter takes it, the program may answer it
// from memory; the record names what it answered.
void request_resource(const std::wstring& uri) {
  auto* web = the_webview;
  bool filtered = false;
  for (const auto& prefix : web->resource_filters) filtered = filtered || uri.rfind(prefix, 0) == 0;
  if (!filtered) return;
  auto* args = make<ResourceRequestedArgs>(resource_requested_vtbl(), "ICoreWebView2WebResourceRequestedEventArgs",
                                           {&IID_ICoreWebView2WebResourceRequestedEventArgs});
  args->request = make<ResourceRequest>(resource_request_vtbl(), "ICoreWebView2WebResourceRequest",
                                        {&IID_ICoreWebView2WebResourceRequest});
  args->request->uri = uri;
  auto count = web->resource_requested.invoke<ICoreWebView2WebResourceRequestedEventHandler>(sender(), &args->iface);
  std::string line = "WebResourceRequested " + narrow(uri.c_str()) + " handlers=" + std::to_string(count);
  if (auto* response = args->response)
    line += " status=" + std::to_string(response->status) + " reason=" + narrow(response->reason.c_str()) +
            " length=" + std::to_string(response->body.size()) + " fnv=" + fingerprint(response->body) +
            " headers=" + narrow(response->headers.c_str());
  else
    line += " no response";
  for (auto& c : line)
    if (c == '\r' || c == '\n') c = '|';
  record(line);
  unref(args);
}

// A navigation of the main frame as the runtime reports it: starting, then,
// unless a handler cancelled it, completed.
void run_navigation(const std::wstring& uri, BOOL user) {
  auto* web = the_webview;
  auto* args = make<NavigationStartingArgs>(navigation_starting_vtbl(), "ICoreWebView2NavigationStartingEventArgs",
                                            {&IID_ICoreWebView2NavigationStartingEventArgs});
  args->uri = uri;
  args->user = user;
  args->id = web->next_navigation++;
  // The runtime asks the page's beforeunload handler before it reports the
  // navigation: the user sees the dialog whatever the host then decides.
  if (user && web->beforeunload) record("dialog beforeunload \"Leave site?\" before " + narrow(uri.c_str()));
  auto count = web->navigation_starting.invoke<ICoreWebView2NavigationStartingEventHandler>(sender(), &args->iface);
  BOOL cancelled = args->cancel;
  UINT64 id = args->id;
  unref(args);
  record("NavigationStarting " + narrow(uri.c_str()) + " handlers=" + std::to_string(count) +
         (cancelled ? " cancelled" : " allowed") + " scripts=" + std::to_string(web->scripts_active) + "/" +
         std::to_string(web->scripts_added));
  if (cancelled) return;
  request_resource(uri);
  web->source = uri;
  auto* done = make<NavigationCompletedArgs>(
      navigation_completed_vtbl(), "ICoreWebView2NavigationCompletedEventArgs",
      {&IID_ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs2});
  done->id = id;
  done->end = take_navigation_end(uri);
  NavigationEnd end = done->end;
  web->navigation_completed.invoke<ICoreWebView2NavigationCompletedEventHandler>(
      sender(), reinterpret_cast<ICoreWebView2NavigationCompletedEventArgs*>(&done->iface));
  unref(done);
  record("NavigationCompleted " + narrow(uri.c_str()) +
         (end.success && end.http_status == 200
              ? ""
              : " success=" + flag(end.success) + " status=" + std::to_string(end.http_status) +
                    " web_error=" + std::to_string(end.web_error)));
}

template <class V>
void webview_events(V& v) {
// A member's name and a type cannot stand in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define STANDIN_EVENT(name, member, handler_type)                                                                  \
  v.add_##name = on_ui<"add_" #name> |                                                                             \
                 [](ICoreWebView2_28* self, handler_type* handler, EventRegistrationToken* token) -> HRESULT {     \
    if (!handler || !token) return E_POINTER;                                                                      \
    *token = self_of<WebView>(self)->member.add(handler);                                                          \
    record("add_" #name);                                                                                          \
    return S_OK;                                                                                                   \
  };                                                                                                               \
  v.remove_##name = on_ui<"remove_" #name> | [](ICoreWebView2_28* self, EventRegistrationToken token) -> HRESULT { \
    record("remove_" #name);                                                                                       \
    return self_of<WebView>(self)->member.remove(token);                                                           \
  };
  // NOLINTEND(bugprone-macro-parentheses)
  STANDIN_EVENT(NavigationStarting, navigation_starting, ICoreWebView2NavigationStartingEventHandler)
  STANDIN_EVENT(NavigationCompleted, navigation_completed, ICoreWebView2NavigationCompletedEventHandler)
  STANDIN_EVENT(NewWindowRequested, new_window, ICoreWebView2NewWindowRequestedEventHandler)
  STANDIN_EVENT(DownloadStarting, download_starting, ICoreWebView2DownloadStartingEventHandler)
  STANDIN_EVENT(PermissionRequested, permission, ICoreWebView2PermissionRequestedEventHandler)
  STANDIN_EVENT(ProcessFailed, process_failed, ICoreWebView2ProcessFailedEventHandler)
  STANDIN_EVENT(WebResourceRequested, resource_requested, ICoreWebView2WebResourceRequestedEventHandler)
  STANDIN_EVENT(DocumentTitleChanged, title_changed, ICoreWebView2DocumentTitleChangedEventHandler)
  STANDIN_EVENT(NotificationReceived, notification_received, ICoreWebView2NotificationReceivedEventHandler)
  STANDIN_EVENT(WebMessageReceived, web_message, ICoreWebView2WebMessageReceivedEventHandler)
#undef STANDIN_EVENT
}

const ICoreWebView2_28Vtbl* webview_vtbl() {
  static const ICoreWebView2_28Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2_28Vtbl>();
    webview_events(v);
    v.get_Settings = on_ui<"get_Settings"> | [](ICoreWebView2_28* self, ICoreWebView2Settings** out) -> HRESULT {
      auto* settings = self_of<WebView>(self)->settings;
      add_ref(settings);
      *out = reinterpret_cast<ICoreWebView2Settings*>(&settings->iface);
      return S_OK;
    };
    v.get_DocumentTitle = on_ui<"get_DocumentTitle"> | [](ICoreWebView2_28* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<WebView>(self)->title);
      return S_OK;
    };
    v.get_Source = on_ui<"get_Source"> | [](ICoreWebView2_28* self, LPWSTR* out) -> HRESULT {
      *out = co_string(self_of<WebView>(self)->source);
      return S_OK;
    };
    v.Navigate = on_ui<"Navigate"> | [](ICoreWebView2_28*, LPCWSTR uri) -> HRESULT {
      std::wstring target = uri ? uri : L"";
      record("Navigate " + narrow(target.c_str()));
      post([target] { run_navigation(target, FALSE); });
      return S_OK;
    };
    v.NavigateToString = on_ui<"NavigateToString"> | [](ICoreWebView2_28*, LPCWSTR html) -> HRESULT {
      std::string text = narrow(html);
      record("NavigateToString length=" + std::to_string(text.size()) + " fnv=" + fingerprint(text));
      post([] { run_navigation(L"about:blank", FALSE); });
      return S_OK;
    };
    v.AddWebResourceRequestedFilter =
        on_ui<"AddWebResourceRequestedFilter"> |
        [](ICoreWebView2_28* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      std::wstring pattern = uri ? uri : L"";
      record("AddWebResourceRequestedFilter " + narrow(pattern.c_str()) +
             " context=" + std::to_string(static_cast<int>(context)));
      // Only the one form the program uses: a fixed prefix and a final "*".
      if (pattern.empty() || pattern.back() != L'*' || pattern.find(L'*') != pattern.size() - 1) {
        record("UNIMPLEMENTED filter pattern " + narrow(pattern.c_str()));
        return E_NOTIMPL;
      }
      pattern.pop_back();
      self_of<WebView>(self)->resource_filters.push_back(pattern);
      return S_OK;
    };
    v.AddWebResourceRequestedFilterWithRequestSourceKinds =
        on_ui<"AddWebResourceRequestedFilterWithRequestSourceKinds"> |
        [](ICoreWebView2_28* self, LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
           COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) -> HRESULT {
      std::wstring pattern = uri ? uri : L"";
      record("AddWebResourceRequestedFilterWithRequestSourceKinds " + narrow(pattern.c_str()) + " context=" +
             std::to_string(static_cast<int>(context)) + " sources=" + std::to_string(static_cast<unsigned>(sources)));
      if (pattern.empty() || pattern.back() != L'*' || pattern.find(L'*') != pattern.size() - 1) {
        record("UNIMPLEMENTED filter pattern " + narrow(pattern.c_str()));
        return E_NOTIMPL;
      }
      pattern.pop_back();
      self_of<WebView>(self)->resource_filters.push_back(pattern);
      return S_OK;
    };
    v.AddScriptToExecuteOnDocumentCreated =
        on_ui<"AddScriptToExecuteOnDocumentCreated"> |
        [](ICoreWebView2_28* self, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) -> HRESULT {
      static int next_id = 1;
      std::string text = narrow(script);
      if (text.find("chrome.webview.postMessage") != std::string::npos) {
        self_of<WebView>(self)->scripts_post_presses = true;
        self_of<WebView>(self)->press_script = text;
      }
      std::wstring id = std::to_wstring(next_id++);
      record("AddScriptToExecuteOnDocumentCreated length=" + std::to_string(text.size()) + " fnv=" + fingerprint(text));
      auto* web = self_of<WebView>(self);
      ++web->scripts_added;
      // The runtime confirms a script some time later, and only from then on
      // does it run in new documents: here after what is already queued.
      if (handler) handler->lpVtbl->AddRef(handler);
      post([web, handler, id] {
        post([web, handler, id] {
          ++web->scripts_active;
          if (!handler) return;
          handler->lpVtbl->Invoke(handler, S_OK, id.c_str());
          handler->lpVtbl->Release(handler);
        });
      });
      return S_OK;
    };
    v.ExecuteScript = on_ui<"ExecuteScript"> | [](ICoreWebView2_28*, LPCWSTR script,
                                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) -> HRESULT {
      std::string text = narrow(script);
      record("ExecuteScript length=" + std::to_string(text.size()) + " fnv=" + fingerprint(text));
      if (handler) {
        handler->lpVtbl->AddRef(handler);
        post([handler] {
          handler->lpVtbl->Invoke(handler, S_OK, L"null");
          handler->lpVtbl->Release(handler);
        });
      }
      return S_OK;
    };
    v.ShowPrintUI = on_ui<"ShowPrintUI"> | [](ICoreWebView2_28*, COREWEBVIEW2_PRINT_DIALOG_KIND kind) -> HRESULT {
      record("ShowPrintUI " + std::to_string(static_cast<int>(kind)));
      return S_OK;
    };
    v.get_CookieManager =
        on_ui<"get_CookieManager"> | [](ICoreWebView2_28* self, ICoreWebView2CookieManager** out) -> HRESULT {
      auto* manager = self_of<WebView>(self)->cookies;
      record("get_CookieManager");
      add_ref(manager);
      *out = &manager->iface;
      return S_OK;
    };
    v.get_MemoryUsageTargetLevel = on_ui<"get_MemoryUsageTargetLevel"> |
                                   [](ICoreWebView2_28* self, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* out) -> HRESULT {
      *out = self_of<WebView>(self)->memory_target;
      return S_OK;
    };
    v.put_MemoryUsageTargetLevel = on_ui<"put_MemoryUsageTargetLevel"> |
                                   [](ICoreWebView2_28* self, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) -> HRESULT {
      self_of<WebView>(self)->memory_target = level;
      record("put_MemoryUsageTargetLevel " + std::to_string(static_cast<int>(level)));
      return S_OK;
    };
    v.get_Find = on_ui<"get_Find"> | [](ICoreWebView2_28* self, ICoreWebView2Find** out) -> HRESULT {
      if (!out) return E_POINTER;
      void* find = self_of<WebView>(self)->find;
      add_ref(find);
      *out = static_cast<ICoreWebView2Find*>(find);
      record("get_Find");
      return S_OK;
    };
    v.get_Profile = on_ui<"get_Profile"> | [](ICoreWebView2_28* self, ICoreWebView2Profile** out) -> HRESULT {
      auto* profile = self_of<WebView>(self)->profile;
      add_ref(profile);
      *out = reinterpret_cast<ICoreWebView2Profile*>(&profile->iface);
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

WebView* make_webview(HWND parent) {
  auto* web = make<WebView>(webview_vtbl(), "ICoreWebView2_28",
                            {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
                             &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
                             &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                             &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
                             &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
                             &IID_ICoreWebView2_21, &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
                             &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27});
  if (runtime_without_find()) {
    web->header.family = "ICoreWebView2_27";
    web->header.withheld.push_back(&IID_ICoreWebView2_28);
  } else {
    web->header.iids.push_back(&IID_ICoreWebView2_28);
  }
  web->parent = parent;
  // The web view's own parts, kept until it goes.
  web->settings =
      make<Settings>(settings_vtbl(), "ICoreWebView2Settings9",
                     {&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2, &IID_ICoreWebView2Settings3,
                      &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
                      &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8, &IID_ICoreWebView2Settings9});
  web->cookies =
      make<CookieManager>(cookie_manager_vtbl(), "ICoreWebView2CookieManager", {&IID_ICoreWebView2CookieManager});
  web->profile =
      make<Profile>(profile_vtbl(), "ICoreWebView2Profile2", {&IID_ICoreWebView2Profile, &IID_ICoreWebView2Profile2});
  web->find = make_find();
  keep_own(web->settings);
  keep_own(web->cookies);
  keep_own(web->profile);
  keep_own(web->find);
  return web;
}

// ---------------------------------------------------------------- controller, environment

struct Controller : Com<ICoreWebView2Controller2> {
  WebView* webview = nullptr;
  BOOL visible = FALSE;
  RECT bounds{};
  double zoom = 1.0;
  Handlers accelerator_key, zoom_changed;
};

Controller* the_controller = nullptr;

// The web view closed, by the program's Close or because the browser process
// ended (defined below).
void close_webview(bool browser_exited);

std::string size_text(const RECT& r) {
  return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

const ICoreWebView2Controller2Vtbl* controller_vtbl() {
  static const ICoreWebView2Controller2Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2Controller2Vtbl>();
    v.get_IsVisible = on_ui<"get_IsVisible"> | [](ICoreWebView2Controller2* self, BOOL* out) -> HRESULT {
      *out = self_of<Controller>(self)->visible;
      return S_OK;
    };
    v.put_IsVisible = on_ui<"put_IsVisible"> | [](ICoreWebView2Controller2* self, BOOL value) -> HRESULT {
      self_of<Controller>(self)->visible = value;
      record("put_IsVisible " + flag(value));
      return S_OK;
    };
    v.get_Bounds = on_ui<"get_Bounds"> | [](ICoreWebView2Controller2* self, RECT* out) -> HRESULT {
      *out = self_of<Controller>(self)->bounds;
      return S_OK;
    };
    v.put_Bounds = on_ui<"put_Bounds"> | [](ICoreWebView2Controller2* self, RECT bounds) -> HRESULT {
      self_of<Controller>(self)->bounds = bounds;
      record("put_Bounds " + size_text(bounds));
      return S_OK;
    };
    v.MoveFocus = on_ui<"MoveFocus"> | [](ICoreWebView2Controller2*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
      record("MoveFocus " + std::to_string(static_cast<int>(reason)));
      return S_OK;
    };
    v.NotifyParentWindowPositionChanged =
        on_ui<"NotifyParentWindowPositionChanged"> | [](ICoreWebView2Controller2*) -> HRESULT { return S_OK; };
    v.Close = on_ui<"Close"> | [](ICoreWebView2Controller2*) -> HRESULT {
      record("Close");
      close_webview(false);
      return S_OK;
    };
    v.get_CoreWebView2 =
        on_ui<"get_CoreWebView2"> | [](ICoreWebView2Controller2* self, ICoreWebView2** out) -> HRESULT {
      auto* web = self_of<Controller>(self)->webview;
      if (!web) return E_UNEXPECTED;  // closed, like the runtime's
      add_ref(web);
      *out = reinterpret_cast<ICoreWebView2*>(&web->iface);
      return S_OK;
    };
    v.get_ZoomFactor = on_ui<"get_ZoomFactor"> | [](ICoreWebView2Controller2* self, double* out) -> HRESULT {
      *out = self_of<Controller>(self)->zoom;
      return S_OK;
    };
    v.put_ZoomFactor = on_ui<"put_ZoomFactor"> | [](ICoreWebView2Controller2* self, double factor) -> HRESULT {
      self_of<Controller>(self)->zoom = factor;
      record("put_ZoomFactor " + std::to_string(factor));
      return S_OK;
    };
    v.add_AcceleratorKeyPressed =
        on_ui<"add_AcceleratorKeyPressed"> |
        [](ICoreWebView2Controller2* self, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
           EventRegistrationToken* token) -> HRESULT {
      if (!handler || !token) return E_POINTER;
      *token = self_of<Controller>(self)->accelerator_key.add(handler);
      record("add_AcceleratorKeyPressed");
      return S_OK;
    };
    v.remove_AcceleratorKeyPressed = on_ui<"remove_AcceleratorKeyPressed"> |
                                     [](ICoreWebView2Controller2* self, EventRegistrationToken token) -> HRESULT {
      record("remove_AcceleratorKeyPressed");
      return self_of<Controller>(self)->accelerator_key.remove(token);
    };
    v.add_ZoomFactorChanged = on_ui<"add_ZoomFactorChanged"> |
                              [](ICoreWebView2Controller2* self, ICoreWebView2ZoomFactorChangedEventHandler* handler,
                                 EventRegistrationToken* token) -> HRESULT {
      if (!handler || !token) return E_POINTER;
      *token = self_of<Controller>(self)->zoom_changed.add(handler);
      record("add_ZoomFactorChanged");
      return S_OK;
    };
    v.remove_ZoomFactorChanged = on_ui<"remove_ZoomFactorChanged"> |
                                 [](ICoreWebView2Controller2* self, EventRegistrationToken token) -> HRESULT {
      record("remove_ZoomFactorChanged");
      return self_of<Controller>(self)->zoom_changed.remove(token);
    };
    v.put_DefaultBackgroundColor =
        on_ui<"put_DefaultBackgroundColor"> | [](ICoreWebView2Controller2*, COREWEBVIEW2_COLOR color) -> HRESULT {
      record("put_DefaultBackgroundColor a=" + std::to_string(color.A) + " r=" + std::to_string(color.R) +
             " g=" + std::to_string(color.G) + " b=" + std::to_string(color.B));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

std::string window_state(HWND hwnd) {
  RECT client{}, frame{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &frame);
  LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  BYTE alpha = 255;
  DWORD flags = 0;
  if (ex & WS_EX_LAYERED) GetLayeredWindowAttributes(hwnd, nullptr, &alpha, &flags);
  return "visible=" + flag(IsWindowVisible(hwnd)) + " iconic=" + flag(IsIconic(hwnd)) +
         " zoomed=" + flag(IsZoomed(hwnd)) + " client=" + size_text(client) + " frame=" + size_text(frame) +
         " topmost=" + flag((ex & WS_EX_TOPMOST) != 0) + " layered=" + flag((ex & WS_EX_LAYERED) != 0) +
         " alpha=" + std::to_string(alpha);
}

struct Environment : Com<ICoreWebView2Environment15> {
  // A controller creation failed: as after a runtime update removed the
  // version this environment was made for, it never creates one again.
  HRESULT broken = S_OK;
};

// How many controller creations have been answered, across environments.
int controllers_answered = 0;

// The injected answer of the next controller creation: "controller-fails
// <count> <hresult>" fails the first <count> creations of the run.
HRESULT injected_controller_failure() {
  auto words = option("controller-fails");
  if (!words || words->size() < 2) return S_OK;
  if (controllers_answered >= std::stoi(words->at(0))) return S_OK;
  return static_cast<HRESULT>(std::stoul(words->at(1), nullptr, 0));
}

const ICoreWebView2Environment15Vtbl* environment_vtbl() {
  static const ICoreWebView2Environment15Vtbl vtbl = [] {
    auto v = base_vtbl<ICoreWebView2Environment15Vtbl>();
    v.CreateFindOptions =
        on_ui<"CreateFindOptions"> |
        [](ICoreWebView2Environment15*, ICoreWebView2FindOptions** out) -> HRESULT { return create_find_options(out); };
    v.CreateCoreWebView2Controller = on_ui<"CreateCoreWebView2Controller"> |
                                     [](ICoreWebView2Environment15* self, HWND parent,
                                        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) -> HRESULT {
      record("CreateCoreWebView2Controller " + window_state(parent));
      if (!handler) return E_POINTER;
      if (!IsWindow(parent)) {
        violation("CreateCoreWebView2Controller for a parent window that does not exist");
        return E_INVALIDARG;
      }
      if (the_webview) {
        record("UNIMPLEMENTED a second web view");
        return E_NOTIMPL;
      }
      auto* environment = self_of<Environment>(self);
      HRESULT failure = environment->broken;
      if (FAILED(failure))
        violation("CreateCoreWebView2Controller again on an environment whose controller creation failed");
      else
        failure = injected_controller_failure();
      handler->lpVtbl->AddRef(handler);
      if (FAILED(failure)) {
        environment->broken = failure;
        ++controllers_answered;
        post([handler, failure] {
          char text[16];
          std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(failure));
          record(std::string("CreateCoreWebView2Controller failed ") + text);
          handler->lpVtbl->Invoke(handler, failure, nullptr);
          handler->lpVtbl->Release(handler);
        });
        return S_OK;
      }
      post([handler, parent] {
        ++controllers_answered;
        auto* controller = make<Controller>(controller_vtbl(), "ICoreWebView2Controller2",
                                            {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2});
        the_webview = make_webview(parent);
        controller->webview = the_webview;
        keep_own(the_webview);  // the controller's
        the_controller = controller;
        take_own(controller);   // the stand-in's own reference, for the test's events
        take_own(the_webview);  // likewise
        handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller->iface));
        handler->lpVtbl->Release(handler);
        unref(controller);
      });
      return S_OK;
    };
    v.CreateWebResourceResponse = on_ui<"CreateWebResourceResponse"> |
                                  [](ICoreWebView2Environment15*, IStream* content, int status, LPCWSTR reason,
                                     LPCWSTR headers, ICoreWebView2WebResourceResponse** out) -> HRESULT {
      if (!out) return E_POINTER;
      auto* response = make<ResourceResponse>(resource_response_vtbl(), "ICoreWebView2WebResourceResponse",
                                              {&IID_ICoreWebView2WebResourceResponse});
      response->status = status;
      response->reason = reason ? reason : L"";
      response->headers = headers ? headers : L"";
      response->body = read_stream(content);
      *out = &response->iface;
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

// ---------------------------------------------------------------- browser process

// The closed web view's ProcessFailed handlers, heard once more with the
// event that closed it, then released.
Handlers closed_process_failed;
ICoreWebView2* closed_sender = nullptr;

// The controller and web view the program holds fail every call from now on
// and raise no event: their handlers are released. After the browser process
// ended, a new environment may create a new web view.
void close_webview(bool browser_exited) {
  auto* web = the_webview;
  auto* controller = the_controller;
  if (!web) return;
  if (browser_exited) {
    record("browser process exited: web view closed");
    // Session cookies lived in the browser process only.
    std::erase_if(cookie_store, [](const CookieData& c) { return c.session != FALSE; });
    // Kept for the event's delivery only: the runtime raises it on the closed view.
    std::swap(closed_process_failed, web->process_failed);
    closed_sender = reinterpret_cast<ICoreWebView2*>(&web->iface);
  }
  for (auto* h : {&web->navigation_starting, &web->navigation_completed, &web->new_window, &web->download_starting,
                  &web->permission, &web->process_failed, &web->resource_requested, &web->title_changed,
                  &web->notification_received, &web->web_message})
    h->clear();
  controller->accelerator_key.clear();
  controller->zoom_changed.clear();
  close_find(web->find);
  web->iface.lpVtbl = const_cast<ICoreWebView2_28Vtbl*>(closed_vtbl<ICoreWebView2_28Vtbl>());
  controller->iface.lpVtbl = const_cast<ICoreWebView2Controller2Vtbl*>(closed_vtbl<ICoreWebView2Controller2Vtbl>());
  web->settings->iface.lpVtbl = const_cast<ICoreWebView2Settings9Vtbl*>(closed_vtbl<ICoreWebView2Settings9Vtbl>());
  web->cookies->iface.lpVtbl =
      const_cast<ICoreWebView2CookieManagerVtbl*>(closed_vtbl<ICoreWebView2CookieManagerVtbl>());
  the_webview = nullptr;
  the_controller = nullptr;
  // The stand-in's own references: those taken for the test's events, and
  // the controller's of its web view; given back after the event or call
  // under way, which may still name them.
  controller->webview = nullptr;
  post([web, controller] {
    drop_own(controller);
    drop_own(web);
    drop_own(web);
  });
}

// ---------------------------------------------------------------- test commands

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

bool write_file(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

// download <uri> <proposed file name or -> [fail [interrupt reason number]]
// (a failure is a network failure unless its reason is given)
void run_download(const std::vector<std::string>& words) {
  auto* web = the_webview;
  std::wstring uri = widen(words.at(1));
  std::wstring proposed = words.size() > 2 && words[2] != "-" ? downloads_folder() + L"\\" + widen(words[2]) : L"";
  bool fail = words.size() > 3 && words[3] == "fail";
  auto reason =
      fail ? COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  if (fail && words.size() > 4) reason = static_cast<COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON>(std::stoi(words[4]));
  auto* operation = make<DownloadOperation>(download_operation_vtbl(), "ICoreWebView2DownloadOperation",
                                            {&IID_ICoreWebView2DownloadOperation});
  operation->uri = uri;
  auto* args = make<DownloadStartingArgs>(download_starting_vtbl(), "ICoreWebView2DownloadStartingEventArgs",
                                          {&IID_ICoreWebView2DownloadStartingEventArgs});
  args->operation = operation;
  add_ref(operation);
  args->result_path = proposed;
  auto count = web->download_starting.invoke<ICoreWebView2DownloadStartingEventHandler>(sender(), &args->iface);
  record("DownloadStarting " + words[1] + " handlers=" + std::to_string(count) +
         " proposed=" + narrow(proposed.c_str()) + " result=" + narrow(args->result_path.c_str()) +
         " handled=" + flag(args->handled) + " cancel=" + flag(args->cancel));
  if (!args->cancel) {
    operation->result_path = args->result_path;
    bool written = !fail && write_file(operation->result_path, "stand-in download of " + words[1] + "\n");
    operation->state = written ? COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED : COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    if (!written) operation->interrupt_reason = fail ? reason : COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
    operation->state_changed.invoke<ICoreWebView2StateChangedEventHandler>(&operation->iface,
                                                                           static_cast<IUnknown*>(nullptr));
    record(std::string("DownloadStateChanged ") + (written ? "completed " : "interrupted ") +
           narrow(operation->result_path.c_str()));
  }
  unref(args);
  unref(operation);
}

ICoreWebView2Controller* controller_sender() {
  return reinterpret_cast<ICoreWebView2Controller*>(&the_controller->iface);
}

// key <virtual key> [ctrl] [shift] [alt]: an accelerator key pressed in the page
void run_key(const std::vector<std::string>& words) {
  auto* args = make<KeyArgs>(key_args_vtbl(), "ICoreWebView2AcceleratorKeyPressedEventArgs",
                             {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs});
  args->virtual_key = static_cast<UINT>(std::stoul(words.at(1), nullptr, 0));
  for (const auto& word : words) args->repeat = args->repeat || word == "repeat";
  std::size_t count = 0;
  {
    HeldKeys keys(words);
    count = the_controller->accelerator_key.invoke<ICoreWebView2AcceleratorKeyPressedEventHandler>(controller_sender(),
                                                                                                   &args->iface);
  }
  std::string line = "AcceleratorKeyPressed";
  for (std::size_t i = 1; i < words.size(); ++i) line += " " + words[i];
  record(line + " handlers=" + std::to_string(count) + " handled=" + flag(args->handled));
  // A key the program left goes on to the runtime, whose own find takes Ctrl+F and F3.
  auto has = [&](const char* word) { return std::find(words.begin(), words.end(), word) != words.end(); };
  if (!args->handled) runtime_find_key(args->virtual_key, has("ctrl"), has("alt"));
  unref(args);
}

// wheel in|out: Ctrl+wheel over the page, zoomed by the runtime's own steps
// when its zoom control is on; site-zoom <factor>: the runtime's per-site
// zoom after a navigation, without Ctrl.
void run_zoom_change(const std::vector<std::string>& words) {
  auto* controller = the_controller;
  bool wheel = words[0] == "wheel";
  if (wheel && !the_webview->settings->zoom_control) return record("wheel: zoom control off, nothing zoomed");
  double before = controller->zoom;
  if (wheel)
    controller->zoom = words.at(1) == "in" ? before * 1.1 : before / 1.1;
  else
    controller->zoom = std::stod(words.at(1));
  double runtime = controller->zoom;
  std::size_t count = 0;
  {
    HeldKeys keys(wheel ? std::vector<std::string>{"ctrl"} : std::vector<std::string>{});
    count = controller->zoom_changed.invoke<ICoreWebView2ZoomFactorChangedEventHandler>(
        controller_sender(), static_cast<IUnknown*>(nullptr));
  }
  record(std::string("ZoomFactorChanged by ") + (wheel ? "wheel " : "site ") + std::to_string(before) + " -> " +
         std::to_string(runtime) + " handlers=" + std::to_string(count) + " now=" + std::to_string(controller->zoom));
}

// notification <origin> <title ...>: the page shows a notification
void run_notification(const std::vector<std::string>& words, const std::string& line) {
  static int next_number = 1;
  auto* notification =
      make<Notification>(notification_vtbl(), "ICoreWebView2Notification", {&IID_ICoreWebView2Notification});
  notification->number = next_number++;
  std::size_t at = line.find(words.at(2), line.find(words.at(1)) + words[1].size());
  notification->title = widen(line.substr(at));
  notification->body = L"Body of " + std::to_wstring(notification->number);
  notification->tag = L"tag" + std::to_wstring(notification->number);
  auto* args = make<NotificationArgs>(notification_args_vtbl(), "ICoreWebView2NotificationReceivedEventArgs",
                                      {&IID_ICoreWebView2NotificationReceivedEventArgs});
  args->origin = widen(words[1]);
  args->notification = notification;
  auto count =
      the_webview->notification_received.invoke<ICoreWebView2NotificationReceivedEventHandler>(sender(), &args->iface);
  record("NotificationReceived " + std::to_string(notification->number) + " " + words[1] +
         " handlers=" + std::to_string(count) + " handled=" + flag(args->handled));
  unref(args);
  unref(notification);
}

// The tray menu: opened through the icon's message, an item then picked with
// the keyboard while the menu's own loop runs (the poll timer still fires).
std::string pending_menu_label;

BOOL CALLBACK find_class(HWND hwnd, LPARAM param) {
  auto* wanted = reinterpret_cast<std::pair<const wchar_t*, HWND>*>(param);
  wchar_t name[64];
  if (GetClassNameW(hwnd, name, 64) && wcscmp(name, wanted->first) == 0) {
    wanted->second = hwnd;
    return FALSE;
  }
  return TRUE;
}

HWND thread_window(const wchar_t* class_name) {
  std::pair<const wchar_t*, HWND> wanted{class_name, nullptr};
  EnumThreadWindows(GetCurrentThreadId(), &find_class, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

void pick_pending_menu_item() {
  if (pending_menu_label.empty()) return;
  HWND menu_window = thread_window(L"#32768");
  if (!menu_window) return;
  constexpr UINT mn_gethmenu = 0x01E1;
  auto menu = reinterpret_cast<HMENU>(SendMessageW(menu_window, mn_gethmenu, 0, 0));
  int count = menu ? GetMenuItemCount(menu) : 0;
  int downs = 0;
  std::wstring wanted = widen(pending_menu_label);
  pending_menu_label.clear();
  for (int i = 0; i < count; ++i) {
    wchar_t text[128] = L"";
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 127;
    if (!GetMenuItemInfoW(menu, i, TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    ++downs;
    if (wanted == text) {
      for (int d = 0; d < downs; ++d) PostMessageW(menu_window, WM_KEYDOWN, VK_DOWN, 0);
      PostMessageW(menu_window, WM_KEYDOWN, VK_RETURN, 0);
      record("tray-menu picked " + narrow(text));
      return;
    }
  }
  PostMessageW(menu_window, WM_KEYDOWN, VK_ESCAPE, 0);
  record("tray-menu: no item " + narrow(wanted.c_str()));
}

}  // namespace

HRESULT create_environment(const std::wstring& user_data_folder,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (profile_cookie_file.empty()) load_profile_cookies(user_data_folder);
  handler->lpVtbl->AddRef(handler);
  // "environment-late <milliseconds>": the runtime takes that long to answer
  // (a machine busy at login, the runtime updating itself).
  auto late = option("environment-late");
  UINT delay = late && !late->empty() ? static_cast<UINT>(std::stoul(late->at(0))) : 0;
  auto answer = [handler, delay] {
    auto* environment =
        make<Environment>(environment_vtbl(), "ICoreWebView2Environment15", {&IID_ICoreWebView2Environment});
    if (runtime_without_find()) {
      environment->header.family = "ICoreWebView2Environment";
      environment->header.withheld.push_back(&IID_ICoreWebView2Environment15);
    } else {
      environment->header.iids.push_back(&IID_ICoreWebView2Environment15);
    }
    if (delay) record("environment answers late, after " + std::to_string(delay) + " ms");
    handler->lpVtbl->Invoke(handler, S_OK, reinterpret_cast<ICoreWebView2Environment*>(&environment->iface));
    handler->lpVtbl->Release(handler);
    unref(environment);
    if (delay) record("environment answered late");
  };
  if (delay)
    post_after(delay, answer);
  else
    post(answer);
  return S_OK;
}

void tick() { pick_pending_menu_item(); }

void run_command(const std::string& line) {
  auto words = split(line);
  if (words.empty()) return;
  const std::string& verb = words[0];
  if (verb == "mark") {
    record(line);
    return;
  }
  if (verb == "tray-menu") {
    HWND tray = thread_window(L"OstrelTrayWindow");
    if (!tray) return record("tray-menu: no tray window");
    pending_menu_label = line.substr(line.find(' ') + 1);
    constexpr UINT wm_tray_icon = WM_APP + 2;  // the program's icon callback message
    PostMessageW(tray, wm_tray_icon, 1, WM_RBUTTONUP);
    return;
  }
  if (verb == "taskbar-created") {
    // What Explorer broadcasts to every top-level window once its taskbar is up.
    HWND tray = thread_window(L"OstrelTrayWindow");
    if (!tray) return record("taskbar-created: no tray window");
    PostMessageW(tray, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    return record("taskbar-created posted");
  }
  if (verb == "folders") return record("folders downloads=" + narrow(downloads_folder().c_str()));
  if (verb == "balloon-click" || verb == "balloon-timeout") {
    // What the taskbar sends the icon's window when its balloon is clicked or times out.
    HWND tray = thread_window(L"OstrelTrayWindow");
    if (!tray) return record(verb + ": no tray window");
    constexpr UINT wm_tray_icon = WM_APP + 2;
    constexpr UINT balloon_user_click = WM_USER + 5, balloon_timeout = WM_USER + 4;  // NIN_BALLOON*
    PostMessageW(tray, wm_tray_icon, 1, verb == "balloon-click" ? balloon_user_click : balloon_timeout);
    return record(verb + " posted");
  }
  if (navigation_outcome_command(words)) return;
  if (network_list_command(words)) return;
  if (!the_webview) return record("command before the web view exists: " + line);
  try {
    if (find_command(words, line, the_webview->parent)) return;
    if (verb == "window") {
      record("window " + window_state(the_webview->parent));
    } else if (verb == "window-title") {
      // What the taskbar button and Alt+Tab show.
      wchar_t text[512] = L"";
      GetWindowTextW(the_webview->parent, text, 512);
      record("window-title " + narrow(text));
    } else if (verb == "beforeunload") {
      the_webview->beforeunload = words.size() < 2 || words[1] != "off";
      record(std::string("beforeunload ") + (the_webview->beforeunload ? "on" : "off"));
    } else if (verb == "web-message") {
      // web-message <source> <text>: the main frame's document at <source> posts <text>
      auto* args = make<WebMessageArgs>(web_message_vtbl(), "ICoreWebView2WebMessageReceivedEventArgs",
                                        {&IID_ICoreWebView2WebMessageReceivedEventArgs});
      args->source = widen(words.at(1));
      args->text = widen(words.size() > 2 ? words[2] : std::string());
      auto count = the_webview->web_message.invoke<ICoreWebView2WebMessageReceivedEventHandler>(sender(), &args->iface);
      record("WebMessageReceived " + words[1] + " handlers=" + std::to_string(count));
      unref(args);
    } else if (verb == "chrome-press") {
      // chrome-press <name>: the user presses a button of the page's bar
      auto* web = the_webview;
      const std::string& name = words.at(1);
      // A button the posting script does not name falls through to the
      // bar's own handler, which navigates.
      bool posted = web->scripts_post_presses && web->press_script.find("'" + name + "'") != std::string::npos;
      if (posted) {
        auto* args = make<WebMessageArgs>(web_message_vtbl(), "ICoreWebView2WebMessageReceivedEventArgs",
                                          {&IID_ICoreWebView2WebMessageReceivedEventArgs});
        args->source = web->source;
        args->text = widen(name);
        auto count = web->web_message.invoke<ICoreWebView2WebMessageReceivedEventHandler>(sender(), &args->iface);
        record("chrome-press " + name + " posted handlers=" + std::to_string(count));
        unref(args);
      } else {
        // The bar assigns the page's location: its origin, the reserved path, the name.
        std::wstring origin = web->source;
        auto scheme_end = origin.find(L"://");
        auto path = scheme_end == std::wstring::npos ? std::wstring::npos : origin.find(L'/', scheme_end + 3);
        if (path != std::wstring::npos) origin.resize(path);
        record("chrome-press " + name + " navigates");
        run_navigation(origin + L"/__ostrel_win_chrome__/" + widen(name), TRUE);
      }
    } else if (verb == "dpi-changed") {
      // dpi-changed <dpi> <left> <top> <width> <height>: the window reached a
      // monitor of that scale; the system suggests that rectangle.
      UINT dpi = static_cast<UINT>(std::stoul(words.at(1)));
      RECT suggested{std::stoi(words.at(2)), std::stoi(words.at(3)), 0, 0};
      suggested.right = suggested.left + std::stoi(words.at(4));
      suggested.bottom = suggested.top + std::stoi(words.at(5));
      LRESULT answer =
          SendMessageW(the_webview->parent, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      RECT frame{};
      GetWindowRect(the_webview->parent, &frame);
      record("WM_DPICHANGED " + words[1] + " answer=" + std::to_string(answer) +
             " frame=" + std::to_string(frame.left) + "," + std::to_string(frame.top) + " " + size_text(frame));
    } else if (verb == "power-resume") {
      // What the system sends every top-level window after a resume from suspend.
      PostMessageW(the_webview->parent, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
      record("power-resume posted");
    } else if (verb == "navigate") {
      run_navigation(widen(words.at(1)), TRUE);
    } else if (verb == "new-window") {
      auto* args = make<NewWindowArgs>(new_window_vtbl(), "ICoreWebView2NewWindowRequestedEventArgs",
                                       {&IID_ICoreWebView2NewWindowRequestedEventArgs});
      args->uri = widen(words.at(1));
      auto count = the_webview->new_window.invoke<ICoreWebView2NewWindowRequestedEventHandler>(sender(), &args->iface);
      record("NewWindowRequested " + words[1] + " handlers=" + std::to_string(count) +
             " handled=" + flag(args->handled));
      unref(args);
    } else if (verb == "download") {
      run_download(words);
    } else if (verb == "permission") {
      auto* args = make<PermissionArgs>(permission_vtbl(), "ICoreWebView2PermissionRequestedEventArgs",
                                        {&IID_ICoreWebView2PermissionRequestedEventArgs});
      args->kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(std::stoi(words.at(1)));
      args->uri = widen(words.at(2));
      auto count = the_webview->permission.invoke<ICoreWebView2PermissionRequestedEventHandler>(sender(), &args->iface);
      record("PermissionRequested kind=" + words[1] + " " + words[2] + " handlers=" + std::to_string(count) +
             " state=" + std::to_string(static_cast<int>(args->state)));
      unref(args);
    } else if (verb == "process-failed") {
      auto* args = make<ProcessFailedArgs>(process_failed_vtbl(), "ICoreWebView2ProcessFailedEventArgs",
                                           {&IID_ICoreWebView2ProcessFailedEventArgs});
      args->kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(std::stoi(words.at(1)));
      // The browser process has gone: the web view is closed before anyone hears of it.
      if (args->kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close_webview(true);
      auto count =
          the_webview
              ? the_webview->process_failed.invoke<ICoreWebView2ProcessFailedEventHandler>(sender(), &args->iface)
              : closed_process_failed.invoke<ICoreWebView2ProcessFailedEventHandler>(closed_sender, &args->iface);
      closed_process_failed.clear();
      record("ProcessFailed kind=" + words[1] + " handlers=" + std::to_string(count));
      unref(args);
    } else if (verb == "cookie") {
      // cookie <name> <value> <domain> <path> <expires>: as if a page set it
      // [secure] [httponly] [session] after them
      CookieData data{widen(words.at(1)), widen(words.at(2)), widen(words.at(3)), widen(words.at(4))};
      data.expires = std::stod(words.at(5));
      data.session = FALSE;
      for (std::size_t i = 6; i < words.size(); ++i) {
        if (words[i] == "secure") data.secure = TRUE;
        if (words[i] == "httponly") data.http_only = TRUE;
        if (words[i] == "session") {
          data.session = TRUE;
          data.expires = -1;
        }
      }
      erase_cookies(data.name, data.domain, data.path);
      cookie_store.push_back(data);
      save_profile_cookies();
      record("cookie set by page " + describe(data));
    } else if (verb == "title") {
      the_webview->title = widen(line.size() > 6 ? line.substr(6) : std::string());
      auto count = the_webview->title_changed.invoke<ICoreWebView2DocumentTitleChangedEventHandler>(
          sender(), static_cast<IUnknown*>(nullptr));
      record("DocumentTitleChanged handlers=" + std::to_string(count));
    } else if (verb == "notification") {
      run_notification(words, line);
    } else if (verb == "key") {
      run_key(words);
    } else if (verb == "wheel" || verb == "site-zoom") {
      run_zoom_change(words);
    } else if (verb == "cookies") {
      std::string text = "cookies count=" + std::to_string(cookie_store.size());
      for (const auto& c : cookie_store) text += " | " + describe(c);
      record(text);
    } else {
      record("UNIMPLEMENTED command " + line);
    }
  } catch (const std::exception& e) {
    record("bad command " + line + ": " + e.what());
  }
}

}  // namespace standin
