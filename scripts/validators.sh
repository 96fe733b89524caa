# Sourced by the scripts that run the validators (pluginval, with Steinberg's vst3validator).
# find_validators sets validators_dir to the folder that holds both, or, when none does, returns 1
# with validators_looked_in naming the folders it tried. QUORVANE_TOOLS names the folder;
# otherwise ../shared/tools beside the repository, or beside the one a local clone came from.
find_validators() {
  local candidates=() origin dir
  validators_dir=""
  validators_looked_in=""
  if [ -n "${QUORVANE_TOOLS:-}" ]; then
    candidates=("$QUORVANE_TOOLS")
  else
    candidates=(../shared/tools)
    origin=$(git config --get remote.origin.url 2>/dev/null || true)
    if [ -n "$origin" ] && [ -d "$origin" ]; then
      candidates+=("$origin/../shared/tools")
    fi
  fi
  for dir in "${candidates[@]}"; do
    if [ -x "$dir/pluginval" ] && [ -x "$dir/vst3validator" ]; then
      validators_dir=$(cd "$dir" && pwd)
      return 0
    fi
    case " $validators_looked_in " in
      *" $(realpath -m "$dir") "*) ;;
      *) validators_looked_in+="${validators_looked_in:+ and }$(realpath -m "$dir")" ;;
    esac
  done
  return 1
}
