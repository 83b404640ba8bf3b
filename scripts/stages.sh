# shellcheck shell=bash
# Sourced by the test commands. A run is a list of stages:
#   stage NAME COMMAND [ARGS...]   runs the command (a function, a script) with set -e in a
#                                  subshell of its own; a stage that fails does not stop the
#                                  stages after it
#   stage_ctest ARGS...            ctest as a stage runs it, its results kept for the summary
#   stages_summary                 why each test was skipped, a line a stage (passed, failed
#                                  and skipped tests, the skipped tests' names), then the
#                                  stages that failed; non-zero if any did
# WIREKIT_JOBS sets the builds' and the tests' parallelism (default 8).

# shellcheck disable=SC2034 # for the scripts that source this one
stage_jobs=${WIREKIT_JOBS:-8}
_stage_names=()
_stage_statuses=()
_stage_results=$(mktemp -d)

stage() {
  local name=$1 status errexit=0
  shift
  _stage_names+=("$name")
  # What stage_ctest reads in the subshell: where this stage's results go.
  _stage_prefix=$_stage_results/${#_stage_names[@]}
  echo "=== $name"
  [[ $- == *e* ]] && errexit=1
  # Not in a condition: there set -e would be ignored inside the subshell too.
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  [[ $errexit == 1 ]] && set -e
  [[ $status == 0 ]] || echo "=== $name failed (exit $status)" >&2
  _stage_statuses+=("$status")
  return 0
}

stage_ctest() {
  local n=1
  while [[ -e $_stage_prefix.$n.xml ]]; do n=$((n + 1)); done
  ctest "$@" --output-junit "$_stage_prefix.$n.xml"
}

stages_summary() {
  local i failed_stages=()
  local -a lines=()
  for i in "${!_stage_names[@]}"; do
    lines+=("$((i + 1))" "${_stage_names[$i]}" "${_stage_statuses[$i]}")
    [[ ${_stage_statuses[$i]} == 0 ]] || failed_stages+=("${_stage_names[$i]}")
  done
  echo "=== summary"
  python3 - "$_stage_results" "${lines[@]}" <<'PY' || echo "(python3 is missing: no test counts)"
import glob, os, re, sys
import xml.etree.ElementTree as ET

results, rest = sys.argv[1], sys.argv[2:]
stages = [rest[i:i + 3] for i in range(0, len(rest), 3)]
summary, reasons = [], []


def reason_of(output):
    """The reason a skipped test gave: GoogleTest's lines after "Skipped", or a line that
    starts with "skipped:"."""
    lines = output.splitlines()
    for at, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped") or line.strip() == "Skipped":
            said = []
            for following in lines[at + 1:]:
                if not following.strip() or following.startswith("[  SKIPPED"):
                    break
                said.append(following.strip())
            if said:
                return " ".join(said)
        match = re.match(r"^(?:SKIPPED|skipped):? (.+)", line.strip())
        if match:
            return match.group(1)
    return "(no reason given)"


width = max([len(name) for _, name, _ in stages] + [1])
for index, name, status in stages:
    verdict = "passed" if status == "0" else f"FAILED (exit {status})"
    files = sorted(glob.glob(os.path.join(results, f"{index}.*.xml")))
    if not files:
        summary.append(f"{name:<{width}}  {verdict}")
        continue
    passed = failed = 0
    skipped = []
    for file in files:
        try:
            cases = ET.parse(file).getroot().iter("testcase")
        except ET.ParseError:
            continue
        for case in cases:
            state = case.get("status")
            if state == "run":
                passed += 1
            elif state in ("notrun", "disabled"):
                test = case.get("name")
                skipped.append(test)
                out = case.find("system-out")
                text = out.text if out is not None and out.text else ""
                reasons.append(f"  {name}: {test}: {reason_of(text)}")
            else:
                failed += 1
    line = f"{name:<{width}}  {verdict}: {passed} passed, {failed} failed, {len(skipped)} skipped"
    if skipped:
        line += ": " + ", ".join(skipped)
    summary.append(line)
if reasons:
    print("Skipped tests and why:")
    print("\n".join(reasons))
print("\n".join(summary))
PY
  rm -rf "$_stage_results"
  if [[ ${#failed_stages[@]} != 0 ]]; then
    local IFS=,
    echo "Failed stages: ${failed_stages[*]}" >&2
    return 1
  fi
  echo "All ${#_stage_names[@]} stages passed"
}
