#!/usr/bin/python3
"""Start-up, memory and idle figures: Ostrel Mail against the bare engine and `chromium --app`.

The bare engine (--bare) is a WebKitGTK window with nothing of ours, rendering
in software: the floor our program stands on, measured in the same series.
All run on a private Xvfb, session bus and loopback network with the fake
mail service, on two pages: today's small mail page and a single-page
application (a few MB of script building about 10,000 elements, with
timers). For each page and run, each browser starts twice in one profile:
cold (fresh data folder), then, after a clean shutdown, warm (the session
saved by the first start). Per start:

- first visible load: process start to the page's load event plus two
  frames, reported to the service; and when the service saw the first
  request for the mail page (what came before is start-up and restore);
- peak PSS of the whole process tree (sampled every 20 ms until --after
  seconds past the load) and the tree's PSS at that moment;
- idle wake-ups and CPU time from --settle seconds past the load until the
  end: context switches (voluntary and involuntary, all threads) of the
  top process against the rest of the tree, per second;
- warm starts: whether the first request of the mail page already carried
  the saved session.

The test build's update address is answered too, with an older release, so
each of our starts makes its update check over TLS and finds nothing to
install, as a user's start does; the number of checks served is printed.

Our program runs with OSTREL_STARTUP_TRACE set and logs when it reached
each step of its start (display open, window built, restore, each load's
start, commit and end); every start of ours prints them, in ms from the
process start, and the medians follow. The bare engine logs its own steps
(display open, its one load's request, start, commit and end) the same way.

Each start is printed with the load average of the machine at its end. The
programs take turns within every run, so all see the same load, and each
run begins with the next program, so none is always the first start. Before
each start the disk's pending writes are flushed: otherwise a start pays, at
its first fsync, for what the previous program left (a cold start after the
peer took 300-500 ms longer, whichever program it was). Prints the
configuration, every start, the medians and the ratios against chromium and
against the bare engine of the same series. Figures only; nothing is asserted. A quick run: --runs 1 --after 4;
the reported run keeps the defaults (--after 30). --minimize measures the idle
figures with both windows minimized once loaded, as mail is mostly kept.
"""
import argparse
import base64
import http.server
import json
import ssl
import threading
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import fake_service  # noqa: E402
import spa_page  # noqa: E402
from e2e import Desktop  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
OURS, BARE, THEIRS = "ostrel-mail", "bare engine", "chromium --app"
TRACE_PREFIX = "[ostrel] startup: "
RUNTIME_ON_DISK = "runtime"  # a variant's key, not a variable: "disk" puts its runtime folder on a disk
# The test build's update address (its host resolves to this machine).
UPDATE_HOST, UPDATE_PORT = "updates.localhost", 8443


def start_release_server(cert, key):
    """Answers every update check with an older release; returns the server and its list of paths served."""
    served = []
    manifest = json.dumps({"version": "0.0.1", "url": "https://%s:%d/old.bin" % (UPDATE_HOST, UPDATE_PORT),
                           "signature": "none"}).encode()

    class Release(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_GET(self):
            served.append(self.path)
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(manifest)))
            self.end_headers()
            self.wfile.write(manifest)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", UPDATE_PORT), Release)
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    server.socket = tls.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, served


def trace_steps(path, start):
    """[(step, ms from the process start)] of our program's trace lines, first occurrence of each step."""
    steps, seen = [], set()
    try:
        with open(path, errors="replace") as f:
            for line in f:
                if not line.startswith(TRACE_PREFIX):
                    continue
                step, _, at = line[len(TRACE_PREFIX):].rstrip("\n").rpartition(" at ")
                try:
                    ms = int(at.split()[0]) - start * 1000
                except (ValueError, IndexError):
                    continue
                if step not in seen:
                    seen.add(step)
                    steps.append((step, ms))
    except OSError:
        pass
    return steps


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(ppid, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo += children.get(p, [])
    return out


def pss_kib(pids):
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


def activity(pid):
    """({thread id: context switches}, CPU seconds) of one process; empty when it is gone."""
    switches = {}
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                    switches[task] = sum(int(line.split()[1]) for line in f
                                         if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
            except OSError:
                pass
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        cpu = (int(fields[11]) + int(fields[12])) / TICK
    except (OSError, ValueError, IndexError):
        return {}, 0.0
    return switches, cpu


def thread_names(pid):
    names = {}
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                    names[task] = f.read().strip()
            except OSError:
                pass
    except OSError:
        pass
    return names


def pss_by_mapping(pids):
    """PSS in KiB of the tree summed by what is mapped: a file's path, or the kind of anonymous memory."""
    out = {}
    for p in pids:
        name = process_name(p)
        try:
            with open("/proc/%d/smaps" % p) as f:
                what = None
                for line in f:
                    fields = line.split()
                    if not fields:
                        continue
                    if not fields[0].endswith(":") or "-" in fields[0]:
                        path = fields[5] if len(fields) > 5 else "[anonymous]"
                        what = "%s %s" % (name, path if path.startswith("[") else os.path.basename(path))
                    elif fields[0] == "Pss:":
                        out[what] = out.get(what, 0) + int(fields[1])
        except OSError:
            pass
    return out


def process_name(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def wakeups_by_thread(before, after, pid, seconds):
    """Idle wake-ups per second of every process of the tree, summed by thread name, busiest first.

    Threads of the top process go by their own name, the others' by process
    and thread name ("WebKitWebProcess/ReceiveQueue"). Threads started
    inside the window are counted from zero and marked "(new)": a thread that
    starts and ends in the window is not seen."""
    by_name = {}
    for p, (threads, _) in after.items():
        if p not in before:
            continue
        names, old = thread_names(p), before[p][0]
        prefix = "" if p == pid else process_name(p) + "/"
        for task, n in threads.items():
            name = prefix + names.get(task, "?") + ("" if task in old else " (new)")
            by_name[name] = by_name.get(name, 0) + (n - old.get(task, 0)) / seconds
    return sorted(((v, k) for k, v in by_name.items() if v > 0), reverse=True)


def snapshot(root):
    """Per process of the tree: (switches per thread, cpu), keyed by pid."""
    return {p: activity(p) for p in tree(root)}


def idle_rates(before, after, root, seconds):
    """Wake-ups per second and CPU ms per second of the top process and of the rest.

    Threads and processes that started or ended inside the window have no
    baseline and are left out."""
    own = [0, 0.0]
    rest = [0, 0.0]
    for pid, (threads, cpu) in after.items():
        if pid not in before:
            continue
        target = own if pid == root else rest
        target[0] += sum(n - before[pid][0][t] for t, n in threads.items() if t in before[pid][0])
        target[1] += cpu - before[pid][1]
    return {"own_wakeups": own[0] / seconds, "own_cpu_ms": own[1] * 1000 / seconds,
            "rest_wakeups": rest[0] / seconds, "rest_cpu_ms": rest[1] * 1000 / seconds}


def spki_hash(cert):
    der = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=key, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()


def stop(proc, graceful):
    """Ends the start and its whole tree; graceful: as a logout would, so each saves its session."""
    pids = tree(proc.pid)
    if graceful:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            pass
        # Helpers may still be writing what the top process handed them.
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and any(os.path.exists("/proc/%d" % p) for p in pids[1:]):
            time.sleep(0.05)
    for p in reversed(pids + tree(proc.pid)):
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    proc.wait()
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline and any(os.path.exists("/proc/%d" % p) for p in pids):
        time.sleep(0.05)


def minimize_windows(pid, env):
    """Minimizes the program's visible windows, as a user leaves mail open in the background."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True).stdout.split()
    for wid in found:
        subprocess.run(["xdotool", "windowminimize", "--sync", wid], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)


def measure(command, env, service, args, graceful, scratch):
    seen_beacons, seen_requests = len(service.beacons), len(service.requests)
    if args.log_dir:
        os.makedirs(args.log_dir, exist_ok=True)
        name = "%d-%s.log" % (len(os.listdir(args.log_dir)) + 1, os.path.basename(command[0]))
        log_path = os.path.join(args.log_dir, name)
    else:
        log_path = os.path.join(scratch, "start.log")
    log = open(log_path, "w")
    if not args.no_sync:
        # What the previous start left to write back (a whole browser profile after
        # the peer) would otherwise be flushed during this start's first fsync.
        os.sync()
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=log)
    peak, loaded, idle_start, result = 0, None, None, {}
    while time.monotonic() - start < args.timeout:
        now = time.monotonic() - start
        peak = max(peak, pss_kib(tree(proc.pid)))
        if loaded is None:
            with service.lock:
                hits = [b for b in service.beacons[seen_beacons:] if b.get("page") == "mail" and b.get("top") == "1"]
            if hits:
                loaded = time.monotonic() - start
                if args.minimize:
                    minimize_windows(proc.pid, env)
        elif idle_start is None and now >= loaded + args.settle:
            idle_start = (now, snapshot(proc.pid))
        elif now >= loaded + args.after:
            pids = tree(proc.pid)
            result["processes"] = sorted(((pss_kib([p]), process_name(p)) for p in pids), reverse=True)
            result["pss_after"] = sum(k for k, _ in result["processes"])
            if args.maps:
                result["maps"] = sorted(((v, k) for k, v in pss_by_mapping(pids).items()), reverse=True)
            if idle_start:
                end = snapshot(proc.pid)
                result.update(idle_rates(idle_start[1], end, proc.pid, now - idle_start[0]))
                result["threads"] = wakeups_by_thread(idle_start[1], end, proc.pid, now - idle_start[0])
            break
        time.sleep(0.02)
    with service.lock:
        mail = [r for r in service.requests[seen_requests:] if r["path"].startswith("/mail")]
        fetched = sum(r["path"].startswith("/spa/") for r in service.requests[seen_requests:])
    result.update(load=loaded, peak=peak, request=(mail[0]["at"] - start) if mail else None, fetched=fetched,
                  session_first=bool(mail) and all(n in mail[0]["cookies"] for n in fake_service.AUTH))
    stop(proc, graceful)
    log.close()
    result["steps"] = trace_steps(log_path, start)
    result["loadavg"] = os.getloadavg()[0]
    return result


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b and b == b and a == a else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--domains", default="mail.localhost,signin.localhost,mailcn.localhost,signincn.localhost")
    parser.add_argument("--labels", default="login,id,account")
    parser.add_argument("--auth-cookies", default="X-TEST-AUTH,X-TEST-SESSION", help="the build's two names")
    parser.add_argument("--bare", help="the bare engine's window (bench/startup/bare_window.c), measured as a third program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--pages", default="small,spa")
    parser.add_argument("--after", type=float, default=30.0, help="seconds after the load to watch (PSS, idle)")
    parser.add_argument("--settle", type=float, default=5.0, help="seconds after the load before idle counts")
    parser.add_argument("--timeout", type=float, default=90.0)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    parser.add_argument("--no-peer", action="store_true", help="our program only (diagnosis; no ratios)")
    parser.add_argument("--no-sync", action="store_true",
                        help="do not flush the disk's pending writes before each start (diagnosis)")
    parser.add_argument("--threads", action="store_true", help="also print the idle wake-ups of every process of the tree by thread, and each process's PSS")
    parser.add_argument("--maps", type=int, default=0, metavar="N",
                        help="also print the N largest mappings of the tree by PSS (file or anonymous kind)")
    parser.add_argument("--keyring", action="store_true",
                        help="run the user's keyring on the bus, as a desktop does: the session file is sealed")
    parser.add_argument("--minimize", action="store_true",
                        help="minimize the windows once loaded: idle in the background")
    parser.add_argument("--log-dir", help="keep each start's error output here, numbered in order")
    parser.add_argument("--env", action="append", default=[], help="NAME=VALUE for our program only (experiments)")
    parser.add_argument("--variant", action="append", default=[], metavar="LABEL[:KEY=VALUE,...]",
                        help="measure our program once more per variant in the same run, each with its own "
                             "environment (an empty VALUE unsets it), program=PATH, or runtime=disk (its runtime "
                             "folder on a disk, not in memory); compared with the first")
    args = parser.parse_args()
    if os.environ.get("OSTREL_BENCH_NETNS") != "1":
        # A mount namespace too: the desktop's runtime folder is memory-backed, as logind makes it.
        ns = ["unshare", "-nm"] if os.geteuid() == 0 else ["unshare", "-rnm"]
        env = dict(os.environ, OSTREL_BENCH_NETNS="1", OSTREL_PRIVATE_MOUNTS="1")
        if subprocess.run(ns + ["true"]).returncode != 0:
            ns = ns[:-1] + [ns[-1][:-1]]
            env["OSTREL_PRIVATE_MOUNTS"] = "0"
        return subprocess.run(ns + ["--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    fake_service.set_auth_cookies(args.auth_cookies)

    root = tempfile.mkdtemp(prefix="ostrel-bench-")
    desktop = Desktop(root)
    if args.keyring:
        desktop.start_keyring()
    # The desktop's accessibility bus starts on the first request for it; started
    # here, no measured start pays for it.
    subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
                    "--method", "org.a11y.Bus.GetAddress"], env=desktop.env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=20)
    domains, labels = args.domains.split(","), args.labels.split(",")
    other = "elsewhere." + domains[0].rsplit(".", 1)[-1]
    key = os.path.join(root, "service.key")
    fake_service.make_certificate(args.cert, key, fake_service.host_names(domains, labels, other) + [UPDATE_HOST])
    service = fake_service.Service({"service_domain": domains[0], "signin": labels[0] + "." + domains[1],
                                    "other": other}, 443, args.cert, key).start()
    release_server, update_checks = start_release_server(args.cert, key)
    url = "https://www.%s/mail" % domains[0]
    spki = spki_hash(args.cert)
    pages = args.pages.split(",")
    chromium_version = subprocess.run([args.chromium, "--version"], capture_output=True, text=True).stdout.strip()
    print("startup benchmark")
    print("  program  %s%s" % (args.program, (" with " + " ".join(args.env)) if args.env else ""))
    print("  floor    %s" % (args.bare or "(none: no --bare)"))
    print("  peer     %s" % chromium_version)
    print("  pages    %s (spa: %.1f MB of script, about %d elements)"
          % (", ".join(pages), len(spa_page.script()) / 1e6,
             spa_page.ROWS * 6 + spa_page.FOLDERS * 2 + spa_page.PANE_PARAGRAPHS))
    print("  %d runs x cold+warm; watch %.0f s after load, idle from %.0f s%s%s; %d CPUs, load average %s"
          % (args.runs, args.after, args.settle, ", windows minimized once loaded" if args.minimize else "",
             ", with the user's keyring" if args.keyring else "",
             os.cpu_count(), " ".join("%.2f" % v for v in os.getloadavg())))
    # Each of our variants: (label, program, environment changes; an empty value unsets).
    ours = []
    for variant in args.variant or [OURS]:
        label, _, settings = variant.partition(":")
        program, changes = args.program, dict(kv.split("=", 1) for kv in args.env)
        for kv in filter(None, settings.split(",")):
            key, value = kv.split("=", 1)
            if key == "program":
                program = value
            elif key == "runtime":
                changes[RUNTIME_ON_DISK] = value
            else:
                changes[key] = value
        ours.append((label, program, changes))
    print("  runtime folder %s" % ("memory-backed (tmpfs)" if desktop.runtime_in_memory else "on disk"))
    if args.variant:
        for label, program, changes in ours:
            print("  variant  %-12s %s %s" % (label, program, " ".join("%s=%s" % kv for kv in changes.items())))
    print("  %-6s %-15s %-5s %3s %8s %7s %9s %9s %9s %8s %9s %8s %5s %s" % (
        "page", "browser", "start", "run", "load ms", "req ms", "peak MiB", "after MiB", "own wk/s", "own ms/s",
        "rest wk/s", "rest ms/s", "load", "session"))
    names = ([label for label, _, _ in ours] + ([BARE] if args.bare else [])
             + ([] if args.no_peer else [THEIRS]))
    results = {}
    try:
        for run in range(args.runs):
            for page in pages:
                service.bench = page
                # Each run starts with the next program: whatever the first start after
                # a page change pays must not always fall on the same program.
                shift = run % len(names)
                for index, name in (list(enumerate(names))[shift:] + list(enumerate(names))[:shift]):
                    home = os.path.join(root, "home-%d-%s-%d" % (index, page, run))
                    os.makedirs(home)
                    env = dict(desktop.env, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                               XDG_CACHE_HOME=home + "/cache")
                    if name == BARE:
                        env["OSTREL_STARTUP_TRACE"] = "1"
                        command = [args.bare, url, args.cert]
                    elif name != THEIRS:
                        _label, program, changes = ours[index]
                        # Each variant its own runtime folder, empty at its cold start, kept for its warm one.
                        folder = "variant-%d-%s-%d" % (index, page, run)
                        if changes.get(RUNTIME_ON_DISK) == "disk":
                            runtime = os.path.join(root, "runtime-on-disk", folder)
                        else:
                            runtime = os.path.join(desktop.env["XDG_RUNTIME_DIR"], folder)
                        os.makedirs(runtime, mode=0o700)
                        env["XDG_RUNTIME_DIR"] = runtime
                        env["OSTREL_STARTUP_TRACE"] = "1"
                        for key, value in changes.items():
                            if key == RUNTIME_ON_DISK:
                                continue
                            if value:
                                env[key] = value
                            else:
                                env.pop(key, None)
                        command = [program]
                    else:
                        command = [args.chromium, "--app=" + url, "--user-data-dir=" + home + "/chromium",
                                   "--no-first-run", "--no-default-browser-check", "--disable-sync",
                                   "--ignore-certificate-errors-spki-list=" + spki, "--window-size=1280,800"]
                        if os.geteuid() == 0:
                            command.append("--no-sandbox")
                    for kind in ("cold", "warm"):
                        r = measure(command, env, service, args, graceful=(kind == "cold"), scratch=root)
                        results.setdefault((page, kind, name), []).append(r)
                        print("  %-6s %-15s %-5s %3d %8.0f %7.0f %9.1f %9.1f %9.1f %8.2f %9.1f %8.2f %5.2f %s" % (
                            page, name, kind, run + 1, (r["load"] or float("nan")) * 1000,
                            (r["request"] or float("nan")) * 1000, r["peak"] / 1024,
                            r.get("pss_after", 0) / 1024, r.get("own_wakeups", float("nan")),
                            r.get("own_cpu_ms", float("nan")), r.get("rest_wakeups", float("nan")),
                            r.get("rest_cpu_ms", float("nan")), r["loadavg"],
                            ("first request" if r["session_first"] else "-")
                            + (", script fetched" if r["fetched"] else ", script cached" if page == "spa" else "")),
                            flush=True)
                        if r["steps"]:
                            print("      steps ms: " + ", ".join("%s %.0f" % step for step in r["steps"]), flush=True)
                        if args.threads and r.get("threads"):
                            print("      wake-ups/s by thread: " + ", ".join(
                                "%s %.2f" % (n, v) for v, n in r["threads"][:12]), flush=True)
                        if args.threads and r.get("processes"):
                            print("      PSS MiB by process: " + ", ".join(
                                "%s %.1f" % (n, k / 1024) for k, n in r["processes"]), flush=True)
                        if r.get("maps"):
                            print("      PSS MiB by mapping: " + ", ".join(
                                "%s %.1f" % (n, k / 1024) for k, n in r["maps"][:args.maps]), flush=True)
    finally:
        service.stop()
        release_server.shutdown()
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)

    print("update checks served: %d, for %d starts of ours" % (len(update_checks), args.runs * len(pages) * 2 * len(ours)))
    print("medians (%d runs), load average now %s" % (args.runs, " ".join("%.2f" % v for v in os.getloadavg())))
    fields = [("load", "first load ms", 1000), ("request", "1st request ms", 1000), ("peak", "peak PSS MiB", 1 / 1024), ("pss_after", "PSS after MiB", 1 / 1024),
              ("own_wakeups", "own wake-ups/s", 1), ("own_cpu_ms", "own CPU ms/s", 1),
              ("rest_wakeups", "rest wake-ups/s", 1), ("rest_cpu_ms", "rest CPU ms/s", 1)]
    labels = [label for label, _, _ in ours]
    # Ratios of the same series: each of ours to the floor and to the peer, the floor
    # to the peer, and each variant to the first.
    pairs = [(v, BARE) for v in labels if args.bare] + [(v, THEIRS) for v in labels if not args.no_peer]
    if args.bare and not args.no_peer:
        pairs.append((BARE, THEIRS))
    pairs += [(v, labels[0]) for v in labels[1:]]
    short = {BARE: "bare", THEIRS: "chromium"}
    if not args.variant:
        short[labels[0]] = "ours"
    for page in pages:
        for kind in ("cold", "warm"):
            series = {name: results.get((page, kind, name), []) for name in names}
            loads = [r["loadavg"] for rs in series.values() for r in rs]
            print("  %s %s (load average over its starts %.2f-%.2f, median %.2f):" % (
                page, kind, min(loads, default=float("nan")), max(loads, default=float("nan")), median(loads)))
            print("    %-16s" % "" + "".join("%13s" % short.get(n, n)[:12] for n in names)
                  + "".join("%15s" % ("%s/%s" % (short.get(a, a), short.get(b, b)))[:14] for a, b in pairs))
            for key, title, scale in fields:
                m = {name: median([r.get(key) for r in rs]) for name, rs in series.items()}
                print("    %-16s" % title + "".join("%13.2f" % (m[n] * scale) for n in names)
                      + "".join("%15.2f" % ratio(m[a], m[b]) for a, b in pairs))
            print("    %-16s" % "session on 1st" + "".join(
                "%13s" % ("%d of %d" % (sum(r["session_first"] for r in rs), len(rs))) for rs in series.values()))
            if page == "spa":
                print("    %-16s" % "script cached" + "".join(
                    "%13s" % ("%d of %d" % (sum(not r["fetched"] for r in rs), len(rs))) for rs in series.values()))
            for label in labels + ([BARE] if args.bare else []):
                by_step = {}
                for r in series[label]:
                    for step, ms in r["steps"]:
                        by_step.setdefault(step, []).append(ms)
                # In the order of their medians; a step not reached in every start says in how many it was.
                steps = sorted((median(v), step, len(v)) for step, v in by_step.items())
                if steps:
                    print("    steps ms of %s: %s" % (label, ", ".join(
                        "%s %.0f%s" % (step, ms, "" if n == len(series[label]) else " (%d of %d)" % (n, len(series[label])))
                        for ms, step, n in steps)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
