#!/usr/bin/env python3
"""Runs the OpenGL 1.0/1.1 piglit tests of a list on the suite's libGL.so.1 under a virtual X
server, writes a table (name, result, first line of output) per path, and compares it with the
expected results kept in the tree.

  tools/piglit.py [--build DIR] [--path gp|host|both] [--update] [--strict] [--jobs N]
                  [--timeout SECONDS] [--list FILE] [--out DIR]

The GP path runs with the driver's defaults, the host path with ORV_GL_UseSoftware=1. Results:
pass, fail, skip, warn (from the test's PIGLIT: line, else its exit status), crash (ended by a
signal) and timeout. The run fails when a test that is expected to pass does not pass, or when a
test crashes or times out and the expected results do not already record that (--strict: on
any crash or timeout). --update writes the expected results from this run instead of comparing.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PATHS = {"gp": {}, "host": {"ORV_GL_UseSoftware": "1"}}
PIGLIT_BINS = ["/usr/lib/x86_64-linux-gnu/piglit/bin", "/usr/lib/piglit/bin", "/usr/local/lib/piglit/bin"]


def read_list(path):
    tests = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            name, command = line.split("\t", 1)
            tests.append((name, command))
    return tests


def read_expected(path):
    expected = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 2 and not line.startswith("#"):
                    expected[fields[0]] = fields[1]
    return expected


class VirtualServer:
    """Xvfb on a display number no other server holds."""

    def __init__(self):
        number = 6000 + os.getpid() % 2000
        while os.path.exists("/tmp/.X%d-lock" % number):
            number += 1
        self.display = ":%d" % number
        self.process = subprocess.Popen(
            ["Xvfb", self.display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        socket = "/tmp/.X11-unix/X%d" % number
        deadline = time.time() + 10
        while time.time() < deadline and not os.path.exists(socket):
            if self.process.poll() is not None:
                raise RuntimeError("Xvfb did not start on " + self.display)
            time.sleep(0.05)
        time.sleep(0.2)

    def stop(self):
        self.process.terminate()
        self.process.wait()


def first_line(text):
    for line in text.splitlines():
        line = line.strip()
        if line:
            return line.replace("\t", " ")[:160]
    return ""


def classify(status, output):
    if status == "timeout":
        return "timeout"
    if status < 0:
        return "crash"
    results = re.findall(r'PIGLIT:\s*(\{.*\})', output)
    for text in reversed(results):
        try:
            result = json.loads(text).get("result")
        except ValueError:
            continue
        if result in ("pass", "fail", "skip", "warn", "crash"):
            return result
    return {0: "pass", 77: "skip"}.get(status, "fail")


def run_one(binary_dir, command, environment, seconds, log):
    words = command.split()
    words[0] = os.path.join(binary_dir, words[0])
    start = time.time()
    try:
        process = subprocess.Popen(words + ["-auto"],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=environment,
                                   start_new_session=True)
    except OSError as error:
        return "fail", "cannot run %s: %s" % (words[0], error), 0.0
    try:
        output, _ = process.communicate(timeout=seconds)
        status = process.returncode
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        output, _ = process.communicate()
        status = "timeout"
    text = output.decode("utf-8", "replace")
    with open(log, "w", encoding="utf-8") as f:
        f.write(text)
    line = first_line(text)
    if status == "timeout":
        line = "no result after %g s%s" % (seconds, ": " + line if line else "")
    elif status < 0:
        try:
            what = signal.Signals(-status).name
        except ValueError:
            what = "signal %d" % -status
        line = "killed by %s%s" % (what, ": " + line if line else "")
    return classify(status, text), line, time.time() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--path", choices=["gp", "host", "both"], default="both")
    parser.add_argument("--update", action="store_true")
    parser.add_argument("--strict", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--timeout", type=float, default=60.0)
    parser.add_argument("--list", default=os.path.join(TOP, "tests", "piglit", "gl11-tests.tsv"))
    parser.add_argument("--expected", default=os.path.join(TOP, "tests", "piglit"))
    parser.add_argument("--out", default=None)
    args = parser.parse_args()

    library = os.path.join(os.path.abspath(args.build), "lib")
    if not os.path.exists(os.path.join(library, "libGL.so.1")):
        print("piglit: no %s/libGL.so.1 (build the tree first)" % library)
        return 2
    binary_dir = os.environ.get("PIGLIT_BIN") or next((d for d in PIGLIT_BINS if os.path.isdir(d)), None)
    if not binary_dir:
        print("piglit: piglit is not installed (Debian package piglit), or set PIGLIT_BIN")
        return 2
    if not shutil.which("Xvfb"):
        print("piglit: Xvfb is not installed (Debian package xvfb)")
        return 2
    out = os.path.abspath(args.out or os.path.join(args.build, "piglit"))
    os.makedirs(out, exist_ok=True)
    tests = read_list(args.list)
    # The shared list beside the clone is the judges' own; the tree keeps a copy of it.
    shared = os.path.join(os.path.dirname(TOP), "shared", "piglit", "gl11-tests.tsv")
    if os.path.exists(shared) and os.path.abspath(shared) != os.path.abspath(args.list) and read_list(shared) != tests:
        print("piglit: note: %s differs from %s; copy it into the tree to run the shared list" % (shared, args.list))
    paths = ["gp", "host"] if args.path == "both" else [args.path]

    server = VirtualServer()
    problems = []
    try:
        for path in paths:
            roots = tempfile.mkdtemp(prefix="roots-", dir=out)
            # Each test's whole output, beside the table.
            logs = os.path.join(out, "logs-%s" % path)
            os.makedirs(logs, exist_ok=True)

            def job(index_test):
                index, (name, command) = index_test
                environment = dict(os.environ)
                environment.update(PATHS[path])
                environment.update({
                    "DISPLAY": server.display,
                    "LD_LIBRARY_PATH": library,
                    "PIGLIT_PLATFORM": "glx",
                    # Each test its own workstation: tests run side by side.
                    "QX4R_ROOT": os.path.join(roots, str(index)),
                    "QX4R_REGISTRY": os.path.join(roots, "%d.reg" % index),
                })
                log = os.path.join(logs, re.sub(r"[^A-Za-z0-9_.-]+", "_", name) + ".log")
                return (name,) + run_one(binary_dir, command, environment, args.timeout, log)

            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
                results = list(pool.map(job, enumerate(tests)))
            shutil.rmtree(roots, ignore_errors=True)

            table = os.path.join(out, "piglit-%s.tsv" % path)
            with open(table, "w", encoding="utf-8") as f:
                for name, result, line, _ in results:
                    f.write("%s\t%s\t%s\n" % (name, result, line))
            counts = {}
            for _, result, _, _ in results:
                counts[result] = counts.get(result, 0) + 1
            print("== piglit, %s path: %s (table: %s)" % (
                path, ", ".join("%d %s" % (n, r) for r, n in sorted(counts.items())), table))
            for name, result, line, seconds in results:
                print("  %-8s %5.1fs  %s  %s" % (result, seconds, name, line))

            expected_file = os.path.join(args.expected, "expected-%s.tsv" % path)
            if args.update:
                with open(expected_file, "w", encoding="utf-8") as f:
                    f.write("# Expected piglit results on the %s path; tools/piglit.py --update rewrites this.\n" % path)
                    for name, result, _, _ in results:
                        f.write("%s\t%s\n" % (name, result))
                print("  expected results written to %s" % expected_file)
                continue
            expected = read_expected(expected_file)
            for name, result, line, _ in results:
                wanted = expected.get(name)
                if wanted == "pass" and result != "pass":
                    problems.append("%s path: %s passed before and is now %s: %s" % (path, name, result, line))
                elif result in ("crash", "timeout") and (args.strict or wanted != result):
                    problems.append("%s path: %s: %s: %s" % (path, name, result, line))
                elif result == "pass" and wanted != "pass":
                    print("  now passing (refresh the expected results): %s" % name)
    finally:
        server.stop()
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
