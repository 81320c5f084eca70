"""Every JSON line the tool writes matches the JSON Schema of its command (draft 2020-12).

    validate_json_lines.py --schemas DIR --tool TOOL [--captured DIR] [--corpus DIR] [--inputs PATH ...]

Checks, in this order:
  1. each schema in DIR is a valid draft 2020-12 schema whose every object forbids keys it does not
     name (additionalProperties: false), and whose "schema" key is a constant;
  2. the lines of judge, protection, inspect and scan --json run here over the inputs and the corpus
     (TARVIX_CORPUS_DIR, else --corpus; left out when absent; folders are taken file by file) and over
     a scan tree made here with odd, unreadable and non-UTF-8 names;
  3. the lines the other tests captured while they ran the tool (files COMMAND.*.jsonl in --captured),
     which are removed once read.
Exit status 0 when every line matches, 1 otherwise, 77 (skipped) when jsonschema is missing.
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema is not installed: the JSON lines were not validated")
    sys.exit(77)

COMMANDS = ("judge", "scan", "protection", "inspect")
failures = []


def fail(message):
    failures.append(message)
    if len(failures) <= 25:
        print("FAIL: " + message)


def closed_objects(node, where, problems):
    """Every object schema under node names its keys and forbids the rest."""
    if isinstance(node, dict):
        if node.get("type") == "object" or "properties" in node:
            if node.get("additionalProperties") is not False:
                problems.append(where)
        for key, value in node.items():
            closed_objects(value, where + "/" + key, problems)
    elif isinstance(node, list):
        for i, value in enumerate(node):
            closed_objects(value, "%s/%d" % (where, i), problems)


# Keywords that count or order an array's items; with none of them in a schema, an array's items can be
# checked once per distinct value, which keeps a line of 262,144 sample entries quick to check.
COUNTING_KEYWORDS = ("minItems", "maxItems", "uniqueItems", "contains", "prefixItems", "minContains", "maxContains")


def uses_keywords(node, keywords):
    if isinstance(node, dict):
        return any(k in node for k in keywords) or any(uses_keywords(v, keywords) for v in node.values())
    if isinstance(node, list):
        return any(uses_keywords(v, keywords) for v in node)
    return False


def distinct_items(value):
    """The value with each array's repeated items left out (items compared as canonical JSON)."""
    if isinstance(value, dict):
        return {k: distinct_items(v) for k, v in value.items()}
    if isinstance(value, list):
        seen = {}
        for item in value:
            item = distinct_items(item)
            seen.setdefault(json.dumps(item, sort_keys=True), item)
        return list(seen.values())
    return value


def inline_references(node, definitions):
    """The schema with each {"$ref": "#/$defs/NAME"} replaced by the definition itself (they do not
    recurse): the same checks, several times faster than following references in jsonschema."""
    if isinstance(node, dict):
        if set(node) == {"$ref"} and node["$ref"].startswith("#/$defs/"):
            return inline_references(definitions[node["$ref"][len("#/$defs/"):]], definitions)
        return {k: v if k == "$defs" else inline_references(v, definitions) for k, v in node.items()}
    if isinstance(node, list):
        return [inline_references(v, definitions) for v in node]
    return node


def load_schemas(folder):
    validators = {}
    for command in COMMANDS:
        path = os.path.join(folder, command + ".schema.json")
        with open(path, encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        if schema.get("$schema") != "https://json-schema.org/draft/2020-12/schema":
            fail("%s: not a draft 2020-12 schema" % path)
        if "const" not in schema.get("properties", {}).get("schema", {}) or "schema" not in schema.get("required", []):
            fail("%s: the key 'schema' is not a required constant" % path)
        if uses_keywords(schema, COUNTING_KEYWORDS):
            fail("%s: counts or orders array items, which the check of distinct items cannot see" % path)
        problems = []
        closed_objects(schema, "#", problems)
        for where in problems:
            fail("%s: the object at %s allows keys it does not name" % (path, where))
        validators[command] = jsonschema.Draft202012Validator(inline_references(schema, schema.get("$defs", {})))
    return validators


first_lines = {}


def check_lines(validators, command, text, origin):
    count = 0
    for number, line in enumerate(text.split("\n"), 1):
        if not line:
            continue
        count += 1
        try:
            value = json.loads(line)
        except ValueError as e:
            fail("%s line %d (%s): not JSON: %s: %.200s" % (origin, number, command, e, line))
            continue
        first_lines.setdefault(command, value)
        errors = sorted(validators[command].iter_errors(distinct_items(value)), key=lambda e: list(e.absolute_path))
        for error in errors[:3]:
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            fail("%s line %d (%s): at %s: %s" % (origin, number, command, where, error.message[:300]))
    return count


def run(tool, args):
    done = subprocess.run([tool] + args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return done.stdout.decode("utf-8", errors="surrogateescape")


def files_of(paths):
    files = []
    for path in paths:
        if os.path.isdir(path):
            for folder, dirs, names in os.walk(path):
                dirs.sort()
                files += [os.path.join(folder, n) for n in sorted(names)]
        elif os.path.exists(path):
            files.append(path)
    return [f for f in files if os.path.isfile(f)]


def make_scan_tree(root, samples):
    """A small library: sample files under odd names, a name that is not UTF-8, a dangling link, a
    FIFO, a text file with a movie extension, and a directory that cannot be read (except by root)."""
    os.makedirs(os.path.join(root, "music", "deeper"))
    for i, sample in enumerate(samples):
        with open(sample, "rb") as f:
            data = f.read()
        names = ["music/%02d %s" % (i, os.path.basename(sample)), "music/deeper/tab\tand\nnewline%d.m4a" % i]
        for name in names:
            with open(os.path.join(root, name), "wb") as out:
                out.write(data)
        with open(os.path.join(root.encode(), b"music/not-utf8-\xff%d.mp4" % i), "wb") as out:
            out.write(data)
    with open(os.path.join(root, "music", "notes.mp4"), "w") as f:
        f.write("not a movie\n")
    os.symlink("missing.mp4", os.path.join(root, "music", "dangling.m4v"))
    os.mkfifo(os.path.join(root, "music", "pipe.mp4"))
    locked = os.path.join(root, "locked")
    os.makedirs(locked)
    os.chmod(locked, 0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--schemas", required=True)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--captured")
    parser.add_argument("--corpus")
    parser.add_argument("--inputs", nargs="*", default=[])
    options = parser.parse_args()
    corpus = os.environ.get("TARVIX_CORPUS_DIR") or options.corpus
    if corpus and os.path.isdir(corpus):
        options.inputs.append(corpus)
    elif corpus:
        print("no corpus at %s: its files are left out" % corpus)

    validators = load_schemas(options.schemas)
    counts = dict.fromkeys(COMMANDS, 0)

    files = files_of(options.inputs)
    samples = [f for f in files if f.endswith((".m4a", ".mp4", ".mov"))][:6]
    with tempfile.TemporaryDirectory(prefix="tarvix-schemas-") as scratch:
        tree = os.path.join(scratch, "library")
        make_scan_tree(tree, samples)
        missing = os.path.join(scratch, "no-such-file.mp4")
        odd = files_of([tree])
        all_files = files + odd + [missing]
        for start in range(0, len(all_files), 200):
            batch = all_files[start:start + 200]
            counts["judge"] += check_lines(validators, "judge", run(options.tool, ["judge", "--json"] + batch), "judge")
            counts["protection"] += check_lines(
                validators, "protection", run(options.tool, ["protection", "--json"] + batch), "protection")
        for path in all_files:
            counts["inspect"] += check_lines(validators, "inspect", run(options.tool, ["inspect", "--json", path]),
                                             "inspect " + path)
        scan_paths = [tree, missing] + [p for p in options.inputs if os.path.exists(p)]
        for extra in ([], ["--all-files"], ["--follow"]):
            counts["scan"] += check_lines(validators, "scan", run(options.tool, ["scan", "--json", "-q"] + extra + scan_paths),
                                          "scan " + " ".join(extra))
        os.chmod(os.path.join(tree, "locked"), 0o700)
    for command in COMMANDS:
        if counts[command] == 0:
            fail("%s --json wrote no line here" % command)
        elif validators[command].is_valid(dict(first_lines[command], tarvixKeyNotInTheSchema=1)):
            fail("%s: a line with a key its schema does not name passes" % command)
    print("own runs: " + ", ".join("%d %s lines" % (counts[c], c) for c in COMMANDS))

    captured = dict.fromkeys(COMMANDS, 0)
    if options.captured and os.path.isdir(options.captured):
        for path in sorted(glob.glob(os.path.join(options.captured, "*.jsonl"))):
            command = os.path.basename(path).split(".", 1)[0]
            if command in validators:
                with open(path, encoding="utf-8", errors="surrogateescape") as f:
                    captured[command] += check_lines(validators, command, f.read(), os.path.basename(path))
            os.remove(path)
    print("captured from the other tests: " + ", ".join("%d %s lines" % (captured[c], c) for c in COMMANDS))

    if failures:
        print("%d lines or schemas do not match" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
