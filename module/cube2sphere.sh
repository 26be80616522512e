#!/bin/sh
# Joins the six cube faces given as arguments (b d f l r u) into l1_sphere.jpg
# beside them, with the converter that lies in this script's folder. The
# arguments go on untouched; "--" keeps a face path from reading as an option.
exec "$(dirname -- "$0")/cube2sphere" -- "$@"
