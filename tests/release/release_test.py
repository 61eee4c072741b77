#!/usr/bin/python3
"""scripts/release.sh as a publisher runs it, for the e2e program's own
configuration and its throw-away update key.

  publish   a release one version newer than the e2e program, into the
            folder the e2e case update_from_release serves
  refused   what stops a release: another key, a version that is not newer,
            a wrong password, a tampered package; nothing is left behind

The release builds keep their folders between runs (each configure is fresh),
so only the first run compiles everything.
"""
import argparse
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def load_config(path):
    with open(path, encoding="utf-8") as f:
        config = json.load(f)
    # "|" stands for ";" inside an argument.
    config["cmake_args"] = [arg.replace("|", ";") for arg in config["cmake_args"]]
    return config


def program_version(config):
    out = subprocess.run([config["program"], "--version"], capture_output=True, text=True, timeout=60).stdout
    found = re.search(r"(\d+)\.(\d+)\.(\d+)", out)
    check(found, "the e2e program printed no version: %r" % out)
    return found.group(0), "%s.%s.%d" % (found.group(1), found.group(2), int(found.group(3)) + 1)


def release(config, version, out, key=None, previous=None, env=None, notes="Release notes", previous_key=None):
    notes_file = os.path.join(os.path.dirname(out), "notes.txt")
    with open(notes_file, "w", encoding="utf-8") as f:
        f.write(notes + "\n")
    cmd = [os.path.join(config["source"], "scripts", "release.sh"), "--version", version,
           "--key", key or config["key"] + ".sec", "--base-url", config["base_url"], "--notes", notes_file,
           "--out", out, "--build-dir", config["build_dir"], "--jobs", "2"]
    if previous:
        cmd += ["--previous", previous]
    if previous_key:
        cmd += ["--previous-key", previous_key]
    cmd += ["--"] + config["cmake_args"]
    started = time.monotonic()
    # No terminal: a password can only come from the environment.
    result = subprocess.run(cmd, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                            env=dict(os.environ, **(env or {})), start_new_session=True)
    print("release.sh %s: status %d after %.0f s" % (version, result.returncode, time.monotonic() - started))
    print(result.stderr[-6000:])
    return result


def leftovers(folder, keep):
    return sorted(name for name in os.listdir(folder) if name not in keep)


def refused_with(result, line, out):
    lines = result.stderr.strip().splitlines()
    check(result.returncode == 1, "status 1, got %d" % result.returncode)
    check(lines and lines[-1] == "release: " + line, "last line %r, expected %r" % (lines[-1:], "release: " + line))
    check(not os.path.exists(out), "nothing published in %s" % out)
    parent = os.path.dirname(out)
    check(not [n for n in os.listdir(parent) if ".partial." in n], "no partial folder left: %r" % os.listdir(parent))


def windows_built(result):
    return "proven by the Windows build under Wine" in result.stderr


def case_publish(config):
    current, next_version = program_version(config)
    shutil.rmtree(config["out"], ignore_errors=True)
    os.makedirs(config["out"])
    out = os.path.join(config["out"], "ostrel-mail")
    notes = 'Fixes "quoted" words,\na second line and ünïcode'
    started = time.time()
    result = release(config, next_version, out, previous=current, notes=notes)
    check(result.returncode == 0, "release.sh ended with %d" % result.returncode)
    check(leftovers(config["out"], {"ostrel-mail", "notes.txt"}) == [],
          "only the release folder: %r" % os.listdir(config["out"]))

    deb = "ostrel-mail_%s_amd64.deb" % next_version
    exe = "ostrel-mail-%s-setup.exe" % next_version
    expected = {"latest.json", deb, deb + ".sig"}
    keys = {"linux-x86_64": deb}
    if windows_built(result):
        expected |= {exe, exe + ".sig"}
        keys.update({"windows-x86_64-nsis": exe, "windows-x86_64": exe})
        for key in ("windows-x86_64-nsis", "windows-x86_64"):
            check("proven by the Windows build under Wine: %s: %s" % (key, next_version) in result.stderr,
                  "the Windows build proved %s" % key)
    else:
        check("release: no Windows installer: the Windows toolchain is not complete here" in result.stderr,
              "a clear line for the missing Windows half")
    for key in keys:
        check("proven by the Linux build: %s: %s" % (key, next_version) in result.stderr,
              "the Linux build proved %s" % key)
    check(set(os.listdir(out)) == expected, "release files: %r" % sorted(os.listdir(out)))
    for name in os.listdir(out):
        check(os.stat(os.path.join(out, name)).st_mode & 0o777 == 0o644, "%s is readable by any server" % name)

    with open(os.path.join(out, "latest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    check(manifest["version"] == next_version and manifest["notes"] == notes, "version and notes: %r" % manifest)
    pub = manifest["pub_date"]
    check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", pub), "pub_date %r" % pub)
    stamp = time.mktime(time.strptime(pub, "%Y-%m-%dT%H:%M:%SZ")) - time.timezone
    check(started - 5 <= stamp <= time.time() + 5, "pub_date %s is the time of the release" % pub)
    check(set(manifest["platforms"]) == set(keys), "platform keys %r" % sorted(manifest["platforms"]))
    for key, name in keys.items():
        entry = manifest["platforms"][key]
        check(entry["url"] == config["base_url"] + name, "%s address %s" % (key, entry["url"]))
        with open(os.path.join(out, name + ".sig"), "rb") as f:
            check(base64.b64decode(entry["signature"]) == f.read(), "%s carries the signature beside it" % key)
        # The real minisign agrees, with the public key alone.
        verified = subprocess.run(["minisign", "-V", "-q", "-p", config["key"] + ".pub", "-m",
                                   os.path.join(out, name), "-x", os.path.join(out, name + ".sig")])
        check(verified.returncode == 0, "minisign -V accepts %s" % name)
    version = subprocess.run(["dpkg-deb", "-f", os.path.join(out, deb), "Version"], capture_output=True, text=True)
    check(version.stdout.strip() == next_version, "the package's version: %r" % version.stdout)


def case_refused(config):
    current, next_version = program_version(config)
    published = os.path.join(config["out"], "ostrel-mail")
    check(os.path.isfile(os.path.join(published, "latest.json")), "release.publish made a release first")
    work = tempfile.mkdtemp(prefix="ostrel-release-")
    try:
        out = os.path.join(work, "ostrel-mail")
        key_id = open(config["key"] + ".pub").read().split()[-2]

        # Another key, with a password from the environment: accepted by
        # minisign, refused because the build embeds the other key.
        other = os.path.join(work, "other")
        password = "correct horse battery staple"
        made = subprocess.run(["minisign", "-G", "-p", other + ".pub", "-s", other + ".sec"],
                              input="%s\n%s\n" % (password, password), capture_output=True, text=True)
        check(made.returncode == 0, "minisign -G: %s" % made.stderr)
        other_id = open(other + ".pub").read().split()[-2]
        result = release(config, next_version, out, key=other + ".sec", previous=current,
                         env={"OSTREL_RELEASE_KEY_PASSWORD": password})
        refused_with(result, "the signing key %s is not the update key %s that the build embeds" % (other_id, key_id),
                     out)
        logs = [os.path.join(config["build_dir"], name) for name in ("linux.log", "windows.log")]
        for text in [result.stdout, result.stderr] + [open(p).read() for p in logs if os.path.exists(p)]:
            check(password not in text, "the password appears in no output or log")

        # Rolling to the build's key from another one: signed with the old
        # key, proven with the old public key, as copies in the field prove it.
        result = release(config, next_version, out, previous=current, previous_key=other + ".pub")
        refused_with(result, "the signing key %s is not the update key %s that the previous release embeds"
                     % (key_id, other_id), out)
        result = release(config, next_version, out, key=other + ".sec", previous=current,
                         previous_key=other + ".pub", env={"OSTREL_RELEASE_KEY_PASSWORD": password})
        check(result.returncode == 0, "a rolling release is made: %d" % result.returncode)
        check("proven by the Linux build: linux-x86_64: %s" % next_version in result.stderr, "proven with the old key")
        deb = os.path.join(out, "ostrel-mail_%s_amd64.deb" % next_version)
        verified = subprocess.run(["minisign", "-V", "-q", "-p", other + ".pub", "-m", deb, "-x", deb + ".sig"])
        check(verified.returncode == 0, "signed with the old key")
        shutil.rmtree(out)

        # The wrong password stops it before anything is built.
        result = release(config, next_version, out, key=other + ".sec", env={"OSTREL_RELEASE_KEY_PASSWORD": "wrong"})
        refused_with(result, "minisign could not sign probe: Wrong password for that key", out)
        result = release(config, next_version, out, key=other + ".sec", env={"OSTREL_RELEASE_KEY_PASSWORD": ""})
        refused_with(result, "minisign could not sign probe: Wrong password for that key", out)

        # A release without the self-updater would never find the next one.
        for arg in ("-DOSTREL_SELF_UPDATER=OFF", "-DOSTREL_SELF_UPDATER:BOOL=OFF"):
            config_off = dict(config, cmake_args=config["cmake_args"] + [arg])
            result = release(config_off, next_version, out, previous=current)
            refused_with(result, "releases are built with the self-updater, which finds the next release: drop "
                         + arg, out)

        # Not newer than the last release.
        for version, previous in ((current, current), (current, next_version)):
            result = release(config, version, out, previous=previous)
            refused_with(result, "release %s is not newer than the previous release %s" % (version, previous), out)

        # A package changed after signing: the check release.sh runs refuses it.
        tampered = os.path.join(work, "tampered")
        check_program = os.path.join(config["build_dir"], "linux", "tools", "release", "ostrel-release-check")
        for name, key in (("ostrel-mail_%s_amd64.deb" % next_version, "linux-x86_64"),
                          ("ostrel-mail-%s-setup.exe" % next_version, "windows-x86_64-nsis")):
            if not os.path.exists(os.path.join(published, name)):
                continue
            shutil.rmtree(tampered, ignore_errors=True)
            shutil.copytree(published, tampered)
            with open(os.path.join(tampered, name), "r+b") as f:
                f.seek(-1, os.SEEK_END)
                last = f.read(1)
                f.seek(-1, os.SEEK_END)
                f.write(bytes([last[0] ^ 1]))
            systems = ["--system", "linux"] + (["--system", "windows"] if "windows" in key else [])
            result = subprocess.run([check_program, "verify", "--dir", tampered, "--base-url", config["base_url"],
                                     "--version", next_version, "--previous", current] + systems,
                                    capture_output=True, text=True)
            check(result.returncode == 1 and result.stderr == key + ": The signature verification failed\n",
                  "tampered %s: status %d, %r" % (name, result.returncode, result.stderr))
    finally:
        shutil.rmtree(work, ignore_errors=True)


CASES = {"publish": case_publish, "refused": case_refused}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--config", required=True)
    options = parser.parse_args()
    try:
        CASES[options.case](load_config(options.config))
    except Failure as failure:
        print("FAILED: %s: %s" % (options.case, failure))
        return 1
    print("passed: " + options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
