# Sourced by the lanes that run in namespaces of their own.
#
# A lane runs itself again in namespaces of its own, with the mount
# namespace that it started in named for the second half:
#
#   PANOFETCH_OUTER_MOUNTS=$(outer_mounts) exec unshare --mount ... bash "$0" --offline
#
# bind_over FILE TARGET: FILE stands over TARGET (the CA bundle, the hosts
# file), by a bind mount that only the lane's own mount namespace sees. It is
# refused where the mounts are those that the lane started in, or where no
# lane named them (its --offline half started by hand): the mount would
# replace the file for everything on the machine.
outer_mounts() {
  readlink /proc/self/ns/mnt
}

bind_over() {
  if [ -z "${PANOFETCH_OUTER_MOUNTS:-}" ] || [ "$(outer_mounts)" = "$PANOFETCH_OUTER_MOUNTS" ]; then
    echo "bind_over $2: not in a mount namespace of the lane's own; run the lane without --offline" >&2
    return 1
  fi
  mount --bind "$1" "$2"
}
