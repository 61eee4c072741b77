#!/usr/bin/python3
"""Start-up figures: Ostrel Mail against `chromium --app` on the same page.

For each browser, several runs on a private Xvfb, session bus and loopback
network with the fake mail service: the time from process start to the first
finished load of the start address (the page's load event, reported to the
service), and the peak proportional set size (PSS) of the whole process
tree, sampled every 20 ms until two seconds after that load. Prints the
medians and the ratios. Figures only; nothing is asserted.
"""
import argparse
import base64
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import fake_service  # noqa: E402
from e2e import Desktop  # noqa: E402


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


def spki_hash(cert):
    der = subprocess.run(["openssl", "x509", "-in", cert, "-pubkey", "-noout"], check=True,
                         capture_output=True).stdout
    key = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=der, check=True,
                         capture_output=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=key, check=True,
                            capture_output=True).stdout
    return base64.b64encode(digest).decode()


def measure(command, env, service, settle=2.0, timeout=60):
    seen = len(service.beacons)
    start = time.monotonic()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak, loaded = 0, None
    while time.monotonic() - start < timeout:
        peak = max(peak, pss_kib(tree(proc.pid)))
        with service.lock:
            hits = [b for b in service.beacons[seen:] if b.get("page", "").startswith("mail") and b.get("top") == "1"]
        if hits and loaded is None:
            loaded = time.monotonic() - start
        if loaded is not None and time.monotonic() - start > loaded + settle:
            break
        time.sleep(0.02)
    for p in reversed(tree(proc.pid)):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.wait()
    return loaded, peak


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--domains", default="mail.localhost,signin.localhost,mailcn.localhost,signincn.localhost")
    parser.add_argument("--labels", default="login,id,account")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--chromium", default=shutil.which("chromium") or "chromium")
    args = parser.parse_args()
    if os.environ.get("OSTREL_BENCH_NETNS") != "1":
        ns = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-rn"]
        env = dict(os.environ, OSTREL_BENCH_NETNS="1")
        return subprocess.run(ns + ["--", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                              env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    root = tempfile.mkdtemp(prefix="ostrel-bench-")
    desktop = Desktop(root)
    domains, labels = args.domains.split(","), args.labels.split(",")
    other = "elsewhere." + domains[0].rsplit(".", 1)[-1]
    key = os.path.join(root, "service.key")
    fake_service.make_certificate(args.cert, key, fake_service.host_names(domains, labels, other))
    service = fake_service.Service({"service_domain": domains[0], "signin": labels[0] + "." + domains[1],
                                    "other": other}, 443, args.cert, key).start()
    url = "https://www.%s/mail" % domains[0]
    spki = spki_hash(args.cert)
    results = {"ostrel-mail": [], "chromium --app": []}
    try:
        for run in range(args.runs):
            # Fresh profiles each run: both start cold, as on a first start.
            for name in results:
                home = os.path.join(root, "home-%s-%d" % (name.split()[0], run))
                os.makedirs(home)
                env = dict(desktop.env, HOME=home, XDG_DATA_HOME=home + "/data", XDG_CONFIG_HOME=home + "/config",
                           XDG_CACHE_HOME=home + "/cache")
                if name == "ostrel-mail":
                    command = [args.program]
                else:
                    command = [args.chromium, "--app=" + url, "--user-data-dir=" + home + "/chromium",
                               "--no-first-run", "--no-default-browser-check", "--disable-sync",
                               "--ignore-certificate-errors-spki-list=" + spki, "--window-size=1280,800"]
                    if os.geteuid() == 0:
                        command.append("--no-sandbox")
                results[name].append(measure(command, env, service))
    finally:
        service.stop()
        desktop.close()
        shutil.rmtree(root, ignore_errors=True)

    print("startup benchmark: %d cold runs each, median figures" % args.runs)
    medians = {}
    for name, runs in results.items():
        loads = [r[0] for r in runs if r[0] is not None]
        peaks = [r[1] for r in runs]
        medians[name] = (statistics.median(loads) if loads else float("nan"), statistics.median(peaks))
        print("  %-15s first load %7.0f ms   peak PSS %8.1f MiB   (%d of %d runs loaded)"
              % (name, medians[name][0] * 1000, medians[name][1] / 1024, len(loads), len(runs)))
    ours, theirs = medians["ostrel-mail"], medians["chromium --app"]
    print("  ratio ostrel-mail / chromium: first load %.2f, peak PSS %.2f"
          % (ours[0] / theirs[0] if theirs[0] else float("nan"), ours[1] / theirs[1] if theirs[1] else float("nan")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
