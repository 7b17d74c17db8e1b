# How every script configures and builds the project: Ninja (it compiles a target's files
# while the libraries it links still build), RelWithDebInfo, and the options CMakeLists.txt
# defines, passed as given. Sourced, not run; from the top of the source tree.
#   configure DIR [-DOPTION=VALUE...]   configures DIR (a folder configured before keeps its
#                                       generator: CMake refuses to change it)
#   build DIR [TARGET...]               builds the targets, or everything, on every core

configure() {
  local dir=$1
  shift
  local generator=(-G Ninja)
  [ -f "$dir/CMakeCache.txt" ] && generator=()
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

build() {
  local dir=$1
  shift
  if [ $# -gt 0 ]; then
    cmake --build "$dir" -j"$(nproc)" --target "$@"
  else
    cmake --build "$dir" -j"$(nproc)"
  fi
}
