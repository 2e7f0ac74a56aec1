# The two commands of the README.
.PHONY: run test bench release

run:
	bash scripts/run.sh

test:
	bash scripts/test.sh

bench:
	bash scripts/bench.sh

# An organisation's configured release, from its settings file (docs/release.md).
release:
	@test -n "$(SETTINGS)" || { echo "make release SETTINGS=<settings file> (docs/release.md)" >&2; exit 2; }
	bash scripts/build-release.sh "$(SETTINGS)"
