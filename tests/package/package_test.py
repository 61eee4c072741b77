#!/usr/bin/python3
"""Checks of the Debian package as a user and Debian's tools see it.

Cases: contents (what dpkg-deb lists and the control fields), validate (the
installed desktop entry and metainfo, translated, with the desktop's own
validators; the translated manual pages),
lintian (no errors), twice (a second build lists the same files).
"""
import argparse
import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def find_deb(options):
    debs = glob.glob(os.path.join(options.build_dir, "ostrel-mail_*.deb"))
    check(len(debs) == 1, "one package in the build folder: %r" % debs)
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    name = "ostrel-mail_%s_%s.deb" % (options.version, arch)
    check(os.path.basename(debs[0]) == name, "package file name %r, want %r" % (debs[0], name))
    return debs[0]


def listing(deb):
    """(mode, owner, path) of every entry, as dpkg-deb --contents shows them."""
    result = run(["dpkg-deb", "--contents", deb])
    check(result.returncode == 0, "dpkg-deb --contents: " + result.stderr)
    entries = []
    for line in result.stdout.splitlines():
        fields = line.split(None, 5)
        entries.append((fields[0], fields[1], fields[5].split(" -> ")[0]))
    return entries


def field(deb, name):
    result = run(["dpkg-deb", "--field", deb, name])
    check(result.returncode == 0, "dpkg-deb --field %s: %s" % (name, result.stderr))
    return result.stdout.strip()


def expected_files(identifier, languages):
    icons = ["./usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, identifier)
             for s in (16, 22, 24, 32, 48, 64, 128, 256)]
    icons += ["./usr/share/locale/%s/LC_MESSAGES/ostrel-mail.mo" % lang for lang in languages]
    icons += ["./usr/share/man/%s/man1/ostrel-mail.1.gz" % lang for lang in languages]
    return ["./usr/bin/ostrel-mail",
            "./usr/share/applications/%s.desktop" % identifier,
            "./usr/share/metainfo/%s.metainfo.xml" % identifier,
            "./usr/share/icons/hicolor/scalable/apps/%s.svg" % identifier,
            "./usr/share/man/man1/ostrel-mail.1.gz",
            "./usr/share/doc/ostrel-mail/copyright",
            "./usr/share/doc/ostrel-mail/changelog.gz"] + icons


def case_contents(options):
    deb = find_deb(options)
    entries = listing(deb)
    files = sorted(path for mode, _owner, path in entries if not mode.startswith("d"))
    check(files == sorted(expected_files(options.identifier, options.languages)), "files in the package: %r" % files)
    check(all(owner == "root/root" for _mode, owner, _path in entries), "every entry belongs to root")
    modes = {path: mode for mode, _owner, path in entries}
    check(modes["./usr/bin/ostrel-mail"] == "-rwxr-xr-x", "the program is executable by all")
    check(all(modes[p] == "-rw-r--r--" for p in files if p != "./usr/bin/ostrel-mail"), "data files: %r" % modes)
    check(all(m == "drwxr-xr-x" for p, m in modes.items() if m.startswith("d")), "folders: %r" % modes)

    check(field(deb, "Package") == "ostrel-mail" and field(deb, "Version") == options.version, "name and version")
    # Computed from the binary: the web view and toolkit libraries at least,
    # in the form dpkg-shlibdeps writes them (with a version bound where the
    # library's symbols file gives one). libcurl, which the program loads only
    # for its update checks, is named by the build.
    depends = [d.strip() for d in field(deb, "Depends").split(",")]
    names = {d.split()[0] for d in depends}
    for lib in ("libc6", "libgtk-3-0", "libwebkit2gtk-4.1-0", "libsodium23", "libcurl4"):
        check(lib in names, "Depends names %s: %r" % (lib, depends))
    check(all(re.fullmatch(r"[a-z0-9.+-]+(:any)?( \(>= [^)]+\))?( \| .+)?", d) for d in depends),
          "every dependency is a package name with an optional bound: %r" % depends)
    check(field(deb, "Recommends") == "hunspell-en-us | hunspell-dictionary",
          "a spelling dictionary is recommended: %r" % field(deb, "Recommends"))
    # Unwrapped: dpkg keeps the extended description in indented lines.
    description = " ".join(field(deb, "Description").split())
    placeholder = "placeholder hosts" in description
    check(placeholder == bool(options.placeholder_hosts),
          "description mentions placeholder hosts exactly when the build has them (%r): %r"
          % (options.placeholder_hosts, description))
    if placeholder:
        check(options.placeholder_hosts in description, "description names the hosts: %r" % description)
    # Only a build that updates itself says that it looks for releases.
    check(("new releases" in description) == options.self_updater,
          "description mentions its own updates exactly when the build has them (%s): %r"
          % (options.self_updater, description))
    check(field(deb, "Homepage") == options.homepage, "Homepage: %r" % field(deb, "Homepage"))


def extract(deb, root):
    result = run(["dpkg", "-x", deb, root])
    check(result.returncode == 0, "dpkg -x: " + result.stderr)


def case_validate(options):
    deb = find_deb(options)
    root = tempfile.mkdtemp(prefix="ostrel-package-")
    try:
        extract(deb, root)
        share = os.path.join(root, "usr", "share")
        desktop = os.path.join(share, "applications", options.identifier + ".desktop")
        result = run(["desktop-file-validate", desktop])
        check(result.returncode == 0 and not result.stdout.strip(),
              "desktop-file-validate: " + result.stdout + result.stderr)
        with open(desktop) as f:
            entry = dict(line.split("=", 1) for line in f.read().splitlines() if "=" in line)
        check(entry["Exec"] == "ostrel-mail %u", "Exec: %r" % entry["Exec"])
        check(entry["MimeType"] == "x-scheme-handler/mailto;", "MimeType: %r" % entry["MimeType"])
        check(entry["Categories"] == "Network;Email;", "Categories: %r" % entry["Categories"])
        check(entry["StartupWMClass"] == options.identifier, "StartupWMClass: %r" % entry["StartupWMClass"])
        check(os.path.exists(os.path.join(share, "icons", "hicolor", "scalable", "apps", entry["Icon"] + ".svg")),
              "the entry's icon is installed")
        # Every language of the catalogs, in the keys a desktop shows.
        for lang in options.languages:
            for key in ("Name", "GenericName", "Comment", "Keywords"):
                check(entry.get("%s[%s]" % (key, lang)), "the entry has %s[%s]" % (key, lang))
            check(entry["Comment[%s]" % lang] != entry["Comment"], "Comment[%s] is translated" % lang)
            check(entry["Keywords[%s]" % lang].endswith(";"), "Keywords[%s] is a list" % lang)
        check(entry["Comment[zh_CN]"] == "托管网页邮件服务的桌面窗口", "Comment[zh_CN]: %r" % entry["Comment[zh_CN]"])

        metainfo = os.path.join(share, "metainfo", options.identifier + ".metainfo.xml")
        result = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
        check(result.returncode == 0, "appstreamcli validate: " + result.stdout + result.stderr)
        with open(metainfo) as f:
            text = f.read()
        check('<release version="%s"' % options.version in text, "metainfo names this release")
        check('<content_rating type="oars-1.1">' in text, "metainfo has a content rating")
        check("<project_license>%s</project_license>" % options.license in text, "metainfo names the licence")
        check('<url type="homepage">%s</url>' % options.homepage in text, "metainfo names the home page")
        # The screenshot: the file in the tree, published under the home page, with its own size.
        shot = re.search(r'<image type="source" width="(\d+)" height="(\d+)">([^<]+)</image>', text)
        check(shot and shot.group(3) == options.homepage.rstrip("/") + "/screenshots/inbox.png",
              "metainfo screenshot: %r" % (shot and shot.group(0)))
        got = run(["identify", "-format", "%wx%h", options.screenshot]).stdout
        check(got == "%sx%s" % shot.group(1, 2), "the screenshot in the tree is %s" % got)
        check(("new releases" in text) == options.self_updater, "metainfo mentions updates only with the updater")
        for lang in options.languages:
            summary = re.search(r'<summary xml:lang="%s">([^<]+)</summary>' % lang, text)
            check(summary and summary.group(1) == entry["Comment[%s]" % lang],
                  "metainfo summary in %s: %r" % (lang, summary and summary.group(1)))
            check('<p xml:lang="%s">' % lang in text, "metainfo description in %s" % lang)
            # The manual's NAME line in the same words; what apropos shows there.
            with gzip.open(os.path.join(share, "man", lang, "man1", "ostrel-mail.1.gz"), "rt") as f:
                page = f.read().splitlines()
            name = page[page.index(".SH NAME") + 1]
            check(name == "ostrel-mail \\- " + summary.group(1).replace("-", "\\-"),
                  "manual NAME line in %s: %r" % (lang, name))

        # Each size is what its folder says.
        for size in (16, 22, 24, 32, 48, 64, 128, 256):
            png = os.path.join(share, "icons", "hicolor", "%dx%d" % (size, size), "apps", options.identifier + ".png")
            got = run(["identify", "-format", "%wx%h", png]).stdout
            check(got == "%dx%d" % (size, size), "%s is %s" % (png, got))
    finally:
        shutil.rmtree(root, ignore_errors=True)


def case_lintian(options):
    deb = find_deb(options)
    result = run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb])
    sys.stdout.write(result.stdout)
    check(result.returncode == 0, "lintian reports errors:\n" + result.stdout + result.stderr)
    check(not re.search(r"^E: ", result.stdout, re.M), "lintian reports errors")


def case_twice(options):
    first = listing(find_deb(options))
    result = run(["cmake", "--build", options.build_dir, "--target", "package"])
    check(result.returncode == 0, "second package build: " + result.stdout[-2000:] + result.stderr[-2000:])
    second = listing(find_deb(options))
    check(first == second, "a second build lists the same files:\n%r\n%r" % (first, second))


CASES = {name[len("case_"):]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--build-dir", required=True, help="the build folder the package is written to")
    parser.add_argument("--version", required=True)
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--placeholder-hosts", default="", help="the build's placeholder hosts, as listed")
    parser.add_argument("--languages", default="", help="the catalogs' languages, comma-separated")
    parser.add_argument("--homepage", required=True)
    parser.add_argument("--license", required=True, help="the build's SPDX licence expression")
    parser.add_argument("--screenshot", required=True, help="the screenshot file in the tree")
    parser.add_argument("--self-updater", choices=("ON", "OFF"), required=True)
    options = parser.parse_args()
    options.languages = [lang for lang in options.languages.split(",") if lang]
    options.self_updater = options.self_updater == "ON"
    try:
        CASES[options.case](options)
    except Failure as error:
        print("FAILED: %s: %s" % (options.case, error))
        return 1
    print("passed: " + options.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
