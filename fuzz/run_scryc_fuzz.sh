#!/bin/sh
# Runs the Scry compiler's fuzz target for a bounded time.
# Arguments: the fuzz target, a work directory, seconds.
set -e
fuzzer=$1 work=$2 seconds=${3:-15}
. "$(dirname "$0")/bounded_run.sh"
printf 'int f(int n) { if (n < 2) return n; return f(n - 1) + f(n - 2); }\nint main() { return f(10); }\nexport main;\n' > "$work/corpus/seed1.scr"
printf '#define SQ(x) ((x)*(x))\nstruct P { int x; char c; };\nP p = {1, 2};\nint main() { int a[3] = {1, 2, 3}; switch (a[1]) { case 2: return SQ(p.x); default: break; } return 0; }\n' > "$work/corpus/seed2.scr"
printf 'class C { public: int v; C(int x) { v = x; } ~C() { } };\nimport(1) int n(int);\nint main() { C c(3); double d = 1.5; for (c.v = 0; c.v < 3; c.v++) d *= 2.0; return (int)d + n(1); }\n' > "$work/corpus/seed3.scr"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus"
