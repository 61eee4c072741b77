// The system's network list (INetworkListManager) as the program meets it,
// only in its own process: registered for this process while the stand-in
// is loaded. A test changes the connectivity with the command
// "network-change N" (N an NLM_CONNECTIVITY value); the option
// "connectivity N" sets the one the manager starts with.
//
// The contract it holds the program to: the manager is used on the thread
// that made it; a sink answers INetworkListManagerEvents and is unadvised
// with the cookie it was given before the last manager is released. Changes
// are told as the system's manager tells them, on a thread of its own while
// the UI thread may be busy: here the UI thread waits for the call to
// return, so a sink that waits for the UI thread is a broken rule.
#include "standin.h"  // first: the C form of the interfaces

#include <netlistmgr.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>
#include <mutex>

namespace standin {
namespace {

std::mutex list_mutex;
std::map<DWORD, INetworkListManagerEvents*> sinks;  // each with the reference Advise took
DWORD next_cookie = 1;
DWORD home_thread = 0;  // where the first manager was made
int managers = 0;       // manager objects alive
std::atomic<int> connectivity{-1};

NLM_CONNECTIVITY current_connectivity() {
  if (connectivity.load() < 0) {
    auto start = option("connectivity");
    connectivity = start && !start->empty() ? std::stoi(start->front(), nullptr, 0) : NLM_CONNECTIVITY_IPV4_INTERNET;
  }
  return static_cast<NLM_CONNECTIVITY>(connectivity.load());
}

void check_thread(const char* call) {
  if (GetCurrentThreadId() != home_thread)
    violation(std::string("network list ") + call + " called off the thread that made the manager");
}

struct Manager : Com<INetworkListManager> {};
struct Container : Com<IConnectionPointContainer> {};
struct Point : Com<IConnectionPoint> {};

Container* the_container = nullptr;  // one for the process, never freed
Point* the_point = nullptr;

HRESULT STDMETHODCALLTYPE manager_query(INetworkListManager* self, REFIID iid, void** out) {
  if (out && IsEqualIID(iid, IID_IConnectionPointContainer)) {
    check_thread("QueryInterface");
    *out = &the_container->iface;
    add_ref(the_container);
    return S_OK;
  }
  return query_interface(self, iid, out);
}

const INetworkListManagerVtbl* manager_vtbl() {
  static const INetworkListManagerVtbl vtbl = [] {
    auto v = base_vtbl<INetworkListManagerVtbl>();
    v.QueryInterface = &manager_query;
    v.GetConnectivity = [](INetworkListManager*, NLM_CONNECTIVITY* out) -> HRESULT {
      check_thread("GetConnectivity");
      if (!out) return E_POINTER;
      *out = current_connectivity();
      record("NetworkList GetConnectivity " + std::to_string(*out));
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

const IConnectionPointContainerVtbl* container_vtbl() {
  static const IConnectionPointContainerVtbl vtbl = [] {
    auto v = base_vtbl<IConnectionPointContainerVtbl>();
    v.FindConnectionPoint = [](IConnectionPointContainer*, REFIID iid, IConnectionPoint** out) -> HRESULT {
      check_thread("FindConnectionPoint");
      if (!out) return E_POINTER;
      *out = nullptr;
      if (!IsEqualIID(iid, IID_INetworkListManagerEvents)) return CONNECT_E_NOCONNECTION;
      *out = &the_point->iface;
      add_ref(the_point);
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

const IConnectionPointVtbl* point_vtbl() {
  static const IConnectionPointVtbl vtbl = [] {
    auto v = base_vtbl<IConnectionPointVtbl>();
    v.Advise = [](IConnectionPoint*, IUnknown* sink, DWORD* cookie) -> HRESULT {
      check_thread("Advise");
      if (!sink || !cookie) return E_POINTER;
      INetworkListManagerEvents* events = nullptr;
      if (FAILED(
              sink->lpVtbl->QueryInterface(sink, IID_INetworkListManagerEvents, reinterpret_cast<void**>(&events)))) {
        violation("network list Advise with a sink that is not INetworkListManagerEvents");
        return CONNECT_E_CANNOTCONNECT;
      }
      std::lock_guard lock(list_mutex);
      *cookie = next_cookie++;
      sinks[*cookie] = events;
      record("NetworkList Advise cookie=" + std::to_string(*cookie));
      return S_OK;
    };
    v.Unadvise = [](IConnectionPoint*, DWORD cookie) -> HRESULT {
      check_thread("Unadvise");
      INetworkListManagerEvents* events = nullptr;
      {
        std::lock_guard lock(list_mutex);
        auto found = sinks.find(cookie);
        if (found == sinks.end()) {
          violation("network list Unadvise with an unknown cookie " + std::to_string(cookie));
          return CONNECT_E_NOCONNECTION;
        }
        events = found->second;
        sinks.erase(found);
      }
      record("NetworkList Unadvise cookie=" + std::to_string(cookie));
      events->lpVtbl->Release(events);
      return S_OK;
    };
    return v;
  }();
  return &vtbl;
}

void destroy_manager(void* self) {
  check_thread("Release");
  delete reinterpret_cast<Manager*>(self);
  std::lock_guard lock(list_mutex);
  if (--managers == 0 && !sinks.empty())
    violation("network list manager released with " + std::to_string(sinks.size()) + " sink(s) still advised");
  record("NetworkList manager released");
}

struct Factory : Com<IClassFactory> {};

const IClassFactoryVtbl* factory_vtbl() {
  static const IClassFactoryVtbl vtbl = [] {
    auto v = base_vtbl<IClassFactoryVtbl>();
    v.CreateInstance = [](IClassFactory*, IUnknown* outer, REFIID iid, void** out) -> HRESULT {
      if (outer) return CLASS_E_NOAGGREGATION;
      {
        std::lock_guard lock(list_mutex);
        if (!home_thread) home_thread = GetCurrentThreadId();
        ++managers;
      }
      check_thread("CoCreateInstance");
      auto* manager = new Manager();
      manager->iface.lpVtbl = const_cast<INetworkListManagerVtbl*>(manager_vtbl());
      manager->header.family = "INetworkListManager";
      manager->header.iids = {&IID_IDispatch, &IID_INetworkListManager};
      manager->header.destroy = &destroy_manager;
      record("NetworkList manager made");
      HRESULT hr = manager_query(&manager->iface, iid, out);
      release(manager);
      return hr;
    };
    v.LockServer = [](IClassFactory*, BOOL) -> HRESULT { return S_OK; };
    return v;
  }();
  return &vtbl;
}

// The manager's own thread: tells every advised sink, then returns.
DWORD WINAPI tell_sinks(void* parameter) {
  auto value = static_cast<NLM_CONNECTIVITY>(reinterpret_cast<INT_PTR>(parameter));
  std::vector<INetworkListManagerEvents*> told;
  {
    std::lock_guard lock(list_mutex);
    for (auto& [cookie, events] : sinks) {
      events->lpVtbl->AddRef(events);
      told.push_back(events);
    }
  }
  for (auto* events : told) {
    events->lpVtbl->ConnectivityChanged(events, value);
    events->lpVtbl->Release(events);
  }
  record("NetworkList ConnectivityChanged " + std::to_string(value) +
         " returned to the manager's thread, sinks=" + std::to_string(told.size()));
  return 0;
}

}  // namespace

void register_network_list() {
  static Factory* factory = nullptr;
  if (factory) return;
  the_container = new Container();
  the_container->iface.lpVtbl = const_cast<IConnectionPointContainerVtbl*>(container_vtbl());
  the_container->header.family = "IConnectionPointContainer";
  the_container->header.iids = {&IID_IConnectionPointContainer};
  the_point = new Point();
  the_point->iface.lpVtbl = const_cast<IConnectionPointVtbl*>(point_vtbl());
  the_point->header.family = "IConnectionPoint";
  the_point->header.iids = {&IID_IConnectionPoint};
  factory = new Factory();
  factory->iface.lpVtbl = const_cast<IClassFactoryVtbl*>(factory_vtbl());
  factory->header.family = "IClassFactory";
  factory->header.iids = {&IID_IClassFactory};
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(CLSID_NetworkListManager, reinterpret_cast<IUnknown*>(factory),
                                     CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  record(std::string("network list registered: ") + (SUCCEEDED(hr) ? "yes" : "no " + std::to_string(hr)));
}

bool network_list_command(const std::vector<std::string>& words) {
  if (words.empty() || words[0] != "network-change") return false;
  if (words.size() < 2) {
    record("network-change: expected an NLM_CONNECTIVITY value");
    return true;
  }
  int value = std::stoi(words[1], nullptr, 0);
  connectivity = value;
  record("network-change " + std::to_string(value));
  // The UI thread is busy (here: waiting) while the manager tells its sinks.
  HANDLE thread =
      CreateThread(nullptr, 0, &tell_sinks, reinterpret_cast<void*>(static_cast<INT_PTR>(value)), 0, nullptr);
  if (!thread) {
    record("network-change: CreateThread failed");
    return true;
  }
  if (WaitForSingleObject(thread, 20000) != WAIT_OBJECT_0) violation("a network list sink waited for the UI thread");
  CloseHandle(thread);
  return true;
}

}  // namespace standin
