# The normal build folder, build/, configured the same way by run.sh and test.sh (sourced by both),
# so that either script, and the README's ctest and benchmark commands, go on from what the other
# built instead of building again.
configure_build() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON "$@"
}
