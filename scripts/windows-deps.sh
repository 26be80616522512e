#!/usr/bin/env bash
# Builds the static libraries that the Windows cross-build links, for
# x86_64-w64-mingw32 with Debian's MinGW-w64 compilers (posix threads), into a
# prefix cached outside the clone, and prints that prefix as the last line of
# standard output. Everything else goes to standard error:
#
#   deps=$(bash scripts/windows-deps.sh)
#   cmake --preset mingw -DPANOFETCH_MINGW_DEPS="$deps"
#
# The prefix holds:
#   libcurl        from Debian's curl source package, Debian's patches applied:
#                  HTTP and HTTPS only, TLS through OpenSSL (below) and no
#                  other TLS library, SSPI for the proxy's Negotiate, Kerberos
#                  and NTLM, no CA bundle or path, no OpenSSL configuration
#                  loaded, gzip through zlib; lib/cmake/CURL/CURLConfig.cmake
#                  gives CURL::libcurl with CURL_STATICLIB and its Windows
#                  system libraries
#   OpenSSL        from Debian's openssl source package, Debian's patches
#                  applied: libssl and libcrypto, static, with TLS 1.2 and 1.3
#                  and the algorithms of their common cipher suites, and
#                  without what nothing here uses (engines, loadable modules,
#                  the legacy provider, older protocols and DTLS, the ciphers
#                  and features of other uses); it loads no configuration by
#                  itself, and its built-in folders (OPENSSLDIR, ENGINESDIR,
#                  MODULESDIR) are names that Windows cannot create
#   libjpeg-turbo  from Debian's libjpeg-turbo source package, with its SIMD
#                  code (nasm); the libjpeg API as lib/libjpeg.a
#   zlib           Debian's own MinGW-w64 build (libz-mingw-w64-dev), the
#                  static library and its headers only
#   nlohmann/json  the host's headers (nlohmann-json3-dev) with their CMake
#                  package files, so that the build uses the copy named here
#   licenses/      the notices of everything that the Windows programs take
#                  from the prefix or the MinGW-w64 toolchain, one folder each:
#                  curl, OpenSSL and libjpeg-turbo from the sources built, zlib's from
#                  zlib.h, the others from the packages' copyright files
#   files.txt      which source or package each file of the prefix comes from
#   manifest.txt   everything that went into the prefix, with versions
#
# The cache folder is ${PANOFETCH_MINGW_DEPS_CACHE:-$HOME/.cache/panofetch/mingw-deps}
# (XDG_CACHE_HOME is honoured). A prefix's name is a hash of what went into
# it: the source package versions, the versions of the compilers, binutils,
# MinGW-w64 runtime and headers, nasm, perl (OpenSSL's build generates its
# assembly and headers with it), zlib and JSON packages, this script and
# the toolchain file. Nothing is downloaded to compute it: the tools' versions
# come from dpkg, the sources' from the candidate versions of binary packages
# built from them (libcurl4-openssl-dev, libjpeg62-turbo-dev, libssl-dev) in
# the machine's own package lists; so a run that finds its prefix takes a few
# seconds, and a
# security update that reaches those lists brings a new build. A prefix only
# appears once it is complete (built as <key>.tmp, then renamed); builds in
# one cache wait for each other; prefixes unused for 30 days are removed.
#
# The same key gives the same libraries, byte for byte, whoever builds them
# and wherever: the build folder is mapped away (-ffile-prefix-map), nasm
# writes no path or time (--reproducible), OpenSSL is built inside its own
# source tree, where every path that it compiles is relative, with no file
# names in its error records (no-filenames), and every time stamp is the
# source package's last changelog entry (SOURCE_DATE_EPOCH). No library may
# hold the build folder's name: the script checks. Only the pkg-config files
# and curl-config, which name the prefix's folder, differ by cache.
#
# Sources are fetched with apt-get source from the deb-src counterparts of
# the machine's own apt sources, through a private, temporary list folder;
# the system's apt configuration and lists are left alone. When the archive
# lists a source version that it cannot serve, the newest older one that it
# serves is built instead, with a warning, under the key of that version.
#
#   --rebuild   build again even when the prefix is cached
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
script="$repo/scripts/windows-deps.sh"
toolchain="$repo/cmake/toolchains/mingw-w64-posix.cmake"
triple=x86_64-w64-mingw32
mingw_root=/usr/$triple

rebuild=0
for arg in "$@"; do
  case $arg in
    --rebuild) rebuild=1 ;;
    -h | --help)
      sed -n '2,/^set -euo/p' "$script" | sed '$d; s/^# \{0,1\}//' >&2
      exit 0
      ;;
    *)
      echo "windows-deps: unknown argument $arg (see --help)" >&2
      exit 2
      ;;
  esac
done

# Standard output is for the prefix alone.
exec 3>&1 1>&2
started=$SECONDS
log() { echo "windows-deps [$((SECONDS - started)) s]: $*"; }
die() {
  echo "windows-deps: error: $*"
  exit 1
}

source "$repo/scripts/lib/packages.sh"
# The Debian packages whose versions go into the key; dpkg-dev (dpkg-source)
# is needed only to unpack sources, so it is installed when a build is due.
tool_packages=(gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
               mingw-w64-x86-64-dev mingw-w64-common libz-mingw-w64-dev nasm perl nlohmann-json3-dev)
ensure_packages "${tool_packages[@]}" cmake ninja-build

# Source package name -> a binary package built from it, whose candidate
# version in the machine's package lists gives the source version to build.
declare -A witness=([curl]=libcurl4-openssl-dev [libjpeg-turbo]=libjpeg62-turbo-dev
                    [openssl]=libssl-dev)
sources=(curl libjpeg-turbo openssl)

# "source version" lines for the candidates of the witness packages in the
# package lists the machine already has; a source package the lists do not
# know is left out. One apt-cache run: this machine keeps no package cache
# file, so each run parses the lists anew (about a second).
source_versions_from_binaries() {
  apt-cache show --no-all-versions "${witness[@]}" 2>/dev/null | awk '
    function flush() { if (name != "") print name, (v != "" ? v : bin); name = v = bin = "" }
    /^Package:/ { flush(); name = $2 }
    /^Source:/ { name = $2; if ($3 ~ /^\(/) { v = $3; gsub(/[()]/, "", v) } }
    /^Version:/ { bin = $2 }
    END { flush() }'
}

# Private apt state: deb-src entries made from the machine's deb entries.
apt_dir=
apt_opts=()
private_apt() {
  [ -z "$apt_dir" ] || return 0
  apt_dir="$work/apt"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: every stanza that has binary packages gets deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { keep = 0; out = ""; n = split($0, lines, "\n")
           for (i = 1; i <= n; i++) {
             if (lines[i] ~ /^Types:/) {
               if (lines[i] ~ /[ \t]deb([ \t]|$)/) keep = 1
               lines[i] = "Types: deb-src"
             }
             out = out lines[i] "\n"
           }
           if (keep) printf "%s\n", out }' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$f" >>"$apt_dir/sources.list"
  done
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
            -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
            -o "Dir::State::Lists=$apt_dir/lists"
            -o "Dir::Cache=$apt_dir/cache")
  log "reading the source package lists"
  # A source that has no deb-src side fails here without harm: what matters
  # is whether the packages below are found.
  apt-get "${apt_opts[@]}" -qq update >"$work/apt-update.log" 2>&1 ||
    log "apt-get update reported problems (see below); going on"$'\n'"$(grep -E '^(E|W):' "$work/apt-update.log" | head -5)"
}

# Versions of source package $1 in the private lists, newest first.
source_versions() {
  local vs=() i j t
  mapfile -t vs < <(apt-cache "${apt_opts[@]}" showsrc --only-source "$1" 2>/dev/null |
    awk '/^Version:/ { print $2 }' | sort -u)
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t=${vs[i]}
        vs[i]=${vs[j]}
        vs[j]=$t
      fi
    done
  done
  ((${#vs[@]} == 0)) || printf '%s\n' "${vs[@]}"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/panofetch-mingw-deps.XXXXXX")
jpeg_job=
cleanup() {
  # A failed curl build leaves the libjpeg-turbo one running: let it end first.
  if [ -n "$jpeg_job" ]; then wait "$jpeg_job" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# Relative paths in the libraries' builds are taken from here.
cd "$work"

declare -A version
while read -r s v; do
  version[$s]=$v
done < <(source_versions_from_binaries)
for s in "${sources[@]}"; do
  if [ -z "${version[$s]:-}" ]; then
    # The machine's lists do not know it (never updated, or cleaned): ask the
    # source lists.
    private_apt
    version[$s]=$(source_versions "$s" | head -1)
    [ -n "${version[$s]}" ] || die "no version of the source package $s found"
  fi
done

# Everything that decides what the prefix holds, one line each.
base_manifest() {
  echo "target $triple"
  dpkg-query -W -f='package ${Package} ${Version}\n' "${tool_packages[@]}"
  echo "script $(sha256sum <"$script" | cut -c1-64)"
  echo "toolchain $(sha256sum <"$toolchain" | cut -c1-64)"
}
base=$(base_manifest)
manifest_for() {
  echo "$base"
  local s
  for s in "${sources[@]}"; do echo "source $s ${version[$s]}"; done
}
key_for() { manifest_for | sha256sum | cut -c1-16; }

cache=${PANOFETCH_MINGW_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/panofetch/mingw-deps}
mkdir -p "$cache"
key=$(key_for)
prefix="$cache/$key"

if [ "$rebuild" = 0 ] && [ -f "$prefix/manifest.txt" ]; then
  touch "$prefix" # last use, for the clean-up below
  log "cached: $prefix ($((SECONDS - started)) s)"
  echo "$prefix" >&3
  exit 0
fi

# One build at a time in a cache; whoever waited may find its key done.
exec 4>"$cache/.lock"
flock 4
if [ "$rebuild" = 0 ] && [ -f "$prefix/manifest.txt" ]; then
  log "built meanwhile by another run: $prefix"
  echo "$prefix" >&3
  exit 0
fi

ensure_packages dpkg-dev
private_apt
src="$work/src"
mkdir -p "$src"
chmod 755 "$work"
# apt downloads as its unprivileged user where that user may write.
if [ "$(id -u)" = 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$src"; fi

# Fetches source package $1 at version $2 into $src/$1; Debian's patches are
# applied by dpkg-source.
fetch() {
  local s=$1 v=$2
  rm -f "$src/${s}_"*
  (cd "$src" && apt-get "${apt_opts[@]}" -qq --download-only source --only-source "$s=$v") \
    </dev/null >"$work/fetch-$s.log" 2>&1 || return 1
  rm -rf "${src:?}/$s"
  dpkg-source -x "$src/${s}_${v#*:}.dsc" "$src/$s" </dev/null >>"$work/fetch-$s.log" 2>&1 ||
    die "dpkg-source could not unpack $s $v: $(tail -3 "$work/fetch-$s.log")"
}

for s in "${sources[@]}"; do
  log "fetching $s ${version[$s]}"
  if fetch "$s" "${version[$s]}"; then continue; fi
  # The archive lists a version it cannot serve (it happens on mirrors that
  # lag behind their own indexes). Take the newest older one that it serves,
  # and say so: the key then names what was really built.
  log "$s ${version[$s]} could not be downloaded: $(grep -E '^E:' "$work/fetch-$s.log" | head -1)"
  found=
  while read -r v; do
    dpkg --compare-versions "$v" lt "${version[$s]}" || continue
    log "trying $s $v instead"
    if fetch "$s" "$v"; then found=$v; break; fi
  done < <(source_versions "$s")
  [ -n "$found" ] || die "no version of $s could be downloaded"
  log "WARNING: building $s $found, not the newest $s ${version[$s]}"
  version[$s]=$found
done

# The sources may be older than wanted: that has a key of its own.
key=$(key_for)
prefix="$cache/$key"
if [ "$rebuild" = 0 ] && [ -f "$prefix/manifest.txt" ]; then
  log "cached: $prefix ($((SECONDS - started)) s)"
  echo "$prefix" >&3
  exit 0
fi

# Debian builds curl three times, against OpenSSL, GnuTLS and NSS; its last
# two patches only rename the library (and its symbol versions) for the
# GnuTLS and NSS flavours. Undo them: this is plain libcurl.
for p in 99_nss.patch 90_gnutls.patch; do
  if grep -qx "$p" "$src/curl/debian/patches/series" 2>/dev/null; then
    patch -d "$src/curl" -R -p1 -s <"$src/curl/debian/patches/$p" || die "could not reverse curl's $p"
  fi
done
grep -qx 'lib_LTLIBRARIES = libcurl.la' "$src/curl/lib/Makefile.am" ||
  die "curl's sources still name the library differently; see debian/patches"

stage="$cache/$key.tmp"
rm -rf "$stage"
mkdir -p "$stage/include" "$stage/lib"

# zlib: Debian's MinGW-w64 build. Only the static library is taken, so that
# nothing can pick the import library of zlib1.dll.
cp "$mingw_root/include/zlib.h" "$mingw_root/include/zconf.h" "$stage/include/"
cp "$mingw_root/lib/libz.a" "$stage/lib/"
(cd "$stage" && printf 'package libz-mingw-w64-dev %s\n' include/zlib.h include/zconf.h lib/libz.a) \
  >"$work/files-zlib.txt"

# nlohmann/json is header-only: the host's copy serves, with its CMake package
# files, whose paths are relative to where they lie.
json_include=/usr/include/nlohmann json_cmake=/usr/share/cmake/nlohmann_json
[ -f "$json_include/json.hpp" ] && [ -f "$json_cmake/nlohmann_jsonConfig.cmake" ] ||
  die "nlohmann-json3-dev has no $json_include/json.hpp or $json_cmake"
mkdir -p "$stage/share/cmake"
cp -r "$json_include" "$stage/include/"
cp -r "$json_cmake" "$stage/share/cmake/"
(cd "$stage" && find include/nlohmann share/cmake/nlohmann_json -type f | sort |
  sed 's/^/package nlohmann-json3-dev /') >"$work/files-json.txt"

# Runs one step with its output in a log; on failure the log's end is shown.
step() {
  local name=$1
  shift
  if ! "$@" >>"$work/$name.log" 2>&1; then
    tail -40 "$work/$name.log"
    die "$name failed: $*"
  fi
}

# This run's folder is mapped to a fixed name in what the compiler writes
# (curl's __FILE__ strings); nasm, which has no such mapping, is told to write
# neither a source path nor a time into its objects. The flags are a command
# line's words: the folder may hold no blank.
[[ "$work" != *[[:space:]]* ]] || die "the temporary folder $work has a blank; set TMPDIR to one without"
cmake_common=(-G Ninja
  -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  -DCMAKE_C_FLAGS="-ffile-prefix-map=$work=/build"
  -DCMAKE_ASM_NASM_FLAGS=--reproducible
  -DPANOFETCH_MINGW_DEPS="$stage"
  -DPANOFETCH_WINE=PANOFETCH_WINE-NOTFOUND
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX="$stage")

# Every time stamp that a build writes is its source package's last changelog
# entry, as Debian's own builds do.
changelog_time() {
  dpkg-parsechangelog -l "$src/$1/debian/changelog" -STimestamp
}

build_libjpeg_turbo() {
  SOURCE_DATE_EPOCH=$(changelog_time libjpeg-turbo)
  export SOURCE_DATE_EPOCH
  step libjpeg-turbo cmake -S "$src/libjpeg-turbo" -B "$work/build/libjpeg-turbo" "${cmake_common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
  step libjpeg-turbo cmake --build "$work/build/libjpeg-turbo" -j2
  step libjpeg-turbo cmake --install "$work/build/libjpeg-turbo"
}

# OpenSSL's built-in folders, where it would look for openssl.cnf, engines
# and provider modules if anything asked it to: names that Windows refuses
# to create or open ('<' is in no file name), so that nobody can plant
# anything there. Configure would bake in /usr/local/ssl and the like, which
# a Windows program reads as \usr\local\ssl on the current drive, a folder
# that an ordinary user may create (CVE-2019-1552). Nothing here asks for
# them: neither OpenSSL (no-autoload-config) nor libcurl
# (CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG) loads a configuration, so
# OPENSSL_CONF is never read either, and there are no engines or modules to
# load (no-engine, no-module, no-dso). Configure takes no Windows path for
# them; make does.
openssl_dirs=("OPENSSLDIR=C:/<none>/ssl" "ENGINESDIR=C:/<none>/engines-3"
              "MODULESDIR=C:/<none>/ossl-modules")

# What the program asks of OpenSSL: TLS 1.2 and 1.3 clients, with the key
# exchanges (ECDHE over P-256, P-384, P-521 and X25519/X448; DHE; RSA), the
# signatures (RSA, RSA-PSS, ECDSA, Ed25519) and the ciphers (AES-GCM,
# AES-CBC, ChaCha20-Poly1305) of their common suites, and the X.509 parsing
# that the handshake and the certificate check need. Everything else is
# left out: engines and loadable modules, the legacy provider and the
# deprecated interfaces, SSL 3, TLS 1.0 and 1.1 and DTLS, SRP, PSK, SRTP,
# NPN, CT, OCSP, CMS, TS, CMP, compression, RFC 3779, and ciphers, digests
# and curves of other uses. OpenSSL is built in its source tree, where every
# path that it compiles is relative: its build records its compiler command
# line (OpenSSL_version), so a -ffile-prefix-map there would carry the
# folder instead of hiding it.
build_openssl() {
  SOURCE_DATE_EPOCH=$(changelog_time openssl)
  export SOURCE_DATE_EPOCH
  cd "$src/openssl"
  step openssl ./Configure mingw64 --cross-compile-prefix=$triple- CC=gcc-posix \
    --prefix="$stage" --libdir=lib \
    no-shared no-pinshared no-module no-dso no-engine no-autoload-config no-tests \
    no-legacy no-deprecated no-filenames no-ssl-trace no-ui-console no-async \
    no-ssl3 no-ssl3-method no-tls1 no-tls1-method no-tls1_1 no-tls1_1-method \
    no-dtls no-dtls1-method no-dtls1_2-method no-dgram no-sctp \
    no-srp no-psk no-srtp no-nextprotoneg no-ct no-ocsp no-cms no-ts no-cmp no-comp no-rfc3779 \
    no-gost no-sm2 no-sm3 no-sm4 no-idea no-seed no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 \
    no-whirlpool no-rmd160 no-blake2 no-bf no-cast no-camellia no-aria no-des no-dsa no-ec2m \
    no-siphash no-siv no-scrypt no-ocb no-multiblock
  step openssl make -j2 build_libs "${openssl_dirs[@]}"
  step openssl make install_dev "${openssl_dirs[@]}" DESTDIR="$work/openssl-root"
  cd "$work"
  cp -a "$work/openssl-root$stage/." "$stage/"
  (cd "$work/openssl-root$stage" && find . -type f -printf '%P\n' | sort |
    sed 's/^/source openssl /') >"$work/files-openssl.txt"
}

# libcurl with OpenSSL, and no other TLS library. CMake offers curl's SSPI
# (CURL_WINDOWS_SSPI) only beside Schannel; USE_WINDOWS_SSPI, which that
# option would set, is set straight: libcurl's SSPI works with any TLS
# library.
build_curl() {
  SOURCE_DATE_EPOCH=$(changelog_time curl)
  export SOURCE_DATE_EPOCH
  step curl cmake -S "$src/curl" -B "$work/build/curl" "${cmake_common[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_ENABLE_EXPORT_TARGET=ON -DPICKY_COMPILER=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_WIN32_LDAP=OFF \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_USE_OPENSSL=ON -DCURL_USE_MBEDTLS=OFF \
    -DCURL_USE_BEARSSL=OFF -DCURL_USE_NSS=OFF -DCURL_USE_WOLFSSL=OFF \
    -DOPENSSL_USE_STATIC_LIBS=ON -DCURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG=ON \
    -DUSE_WINDOWS_SSPI=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none \
    -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF \
    -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_USE_GSSAPI=OFF \
    -DENABLE_ARES=OFF -DENABLE_WEBSOCKETS=OFF -DENABLE_UNIX_SOCKETS=OFF
  step curl cmake --build "$work/build/curl" -j2
  step curl cmake --install "$work/build/curl"
}

# OpenSSL first, on both cores. curl's configuration then runs its checks
# one after another: libjpeg-turbo is built on the other core meanwhile.
# Both install into the prefix, different files; curl needs only zlib and
# OpenSSL, which are there already.
log "building OpenSSL ${version[openssl]}"
(build_openssl)
log "building libjpeg-turbo ${version[libjpeg-turbo]} and libcurl ${version[curl]}"
build_libjpeg_turbo &
jpeg_job=$!
(build_curl)
wait "$jpeg_job" || { jpeg_job= && die "libjpeg-turbo failed"; }
jpeg_job=
log "libraries built"

# What the configuration said about itself, as a check of the above.
features=$(sed -n 's/.*Enabled features: //p' "$work/curl.log" | tail -1)
protocols=$(sed -n 's/.*Enabled protocols: //p' "$work/curl.log" | tail -1)
log "libcurl protocols: $protocols; features: $features"
[ "$protocols" = "HTTP HTTPS" ] || die "libcurl was configured with protocols '$protocols', not HTTP HTTPS"
# TLS and gzip; SSPI for the proxy's authentication; an https proxy.
for f in SSL libz SSPI SPNEGO Kerberos NTLM HTTPS-proxy; do
  [[ " $features " == *" $f "* ]] || die "libcurl was configured without $f"
done
[[ " $features " != *" MultiSSL "* ]] || die "libcurl was configured with more than one TLS library"
# One TLS library, OpenSSL, which loads no configuration.
curl_config="$work/build/curl/lib/curl_config.h"
for d in USE_OPENSSL CURL_DISABLE_OPENSSL_AUTO_LOAD_CONFIG USE_WINDOWS_SSPI; do
  grep -qx "#define $d 1" "$curl_config" || die "libcurl was configured without $d"
done
! grep -qE '^#define USE_(SCHANNEL|MBEDTLS|BEARSSL|NSS|WOLFSSL|GNUTLS|RUSTLS|SECTRANSP) ' "$curl_config" ||
  die "libcurl was configured with another TLS library than OpenSSL"

for f in lib/libcurl.a lib/libssl.a lib/libcrypto.a lib/libjpeg.a lib/libz.a \
  lib/cmake/CURL/CURLConfig.cmake include/curl/curl.h include/openssl/ssl.h include/jpeglib.h; do
  [ -f "$stage/$f" ] || die "$f is missing from the prefix"
done
# No library carries the name of the folder that it was built in.
built_in=$(grep -lF "$work" "$stage"/lib/*.a || true)
[ -z "$built_in" ] || die "these libraries hold the build folder's name $work: $built_in"

# Which source or package each file of the prefix comes from; a file that
# nothing claims stops the build.
for s in curl libjpeg-turbo; do
  awk -v dir="$stage/" -v owner="source $s" \
    'index($0, dir) == 1 { print owner, substr($0, length(dir) + 1) }' \
    "$work/build/$s/install_manifest.txt"
done | cat - "$work/files-openssl.txt" "$work/files-zlib.txt" "$work/files-json.txt" |
  sort -k3 >"$stage/files.txt"
unclaimed=$(cd "$stage" && find . -type f ! -path ./files.txt -printf '%P\n' | sort |
  comm -23 - <(awk '{ print $3 }' "$stage/files.txt" | sort))
[ -z "$unclaimed" ] || die "no source or package claims these files of the prefix: $unclaimed"

# The notices, one folder for each library that the Windows programs link.
licenses="$stage/licenses"
mkdir -p "$licenses"/{curl,openssl,libjpeg-turbo,zlib,nlohmann-json,mingw-w64,gcc}
cp "$src/curl/COPYING" "$licenses/curl/"
cp "$src/openssl/LICENSE.txt" "$licenses/openssl/"
grep -q 'Apache License' "$licenses/openssl/LICENSE.txt" &&
  grep -q 'Version 2.0, January 2004' "$licenses/openssl/LICENSE.txt" ||
  die "OpenSSL's LICENSE.txt is not the Apache License 2.0"
cp "$src/libjpeg-turbo/LICENSE.md" "$src/libjpeg-turbo/README.ijg" "$licenses/libjpeg-turbo/"
tr -s '\n ' '  ' <"$licenses/libjpeg-turbo/README.ijg" |
  grep -qi 'based in part on the work of the Independent JPEG Group' ||
  die "libjpeg-turbo's README.ijg does not hold the IJG sentence"
# zlib's notice is the comment that opens zlib.h.
sed -n '1,/\*\//p' "$stage/include/zlib.h" >"$licenses/zlib/zlib.h"
grep -q 'Permission is granted to anyone' "$licenses/zlib/zlib.h" || die "zlib.h does not open with its notice"
cp /usr/share/doc/nlohmann-json3-dev/copyright "$licenses/nlohmann-json/"
# The MinGW-w64 libraries and headers come in two packages of one source.
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$licenses/mingw-w64/"
cmp -s /usr/share/doc/mingw-w64-{x86-64-dev,common}/copyright ||
  die "mingw-w64-common's copyright file differs from mingw-w64-x86-64-dev's"
# libstdc++ and libgcc: GCC's copyright file says which runtime libraries the
# GCC Runtime Library Exception covers, and holds the exception; those two
# parts are taken.
awk '/^The following runtime libraries are licensed/ { keep = 1 }
     /^GCC RUNTIME LIBRARY EXCEPTION$/ { keep = 1; print "" }
     keep { print }
     keep && /^ - libvtv$/ { keep = 0 }
     keep && /^requirements of the license of GCC\.$/ { keep = 0 }' \
  /usr/share/doc/gcc-mingw-w64-x86-64-posix/copyright >"$licenses/gcc/copyright"
[ "$(grep -c -e '^ - libstdc++-v3$' -e '^GCC RUNTIME LIBRARY EXCEPTION$' \
  -e '^requirements of the license of GCC\.$' "$licenses/gcc/copyright")" = 3 ] ||
  die "GCC's copyright file no longer reads as expected"

# pkg-config files and curl-config name the folder they were installed to.
stage_pattern=$(printf '%s' "$stage" | sed 's/[][\\.*^$|]/\\&/g')
grep -rlIF "$stage" "$stage" | while read -r f; do
  sed -i "s|$stage_pattern|$prefix|g" "$f"
done

{
  manifest_for
  echo "built $(date -u +%Y-%m-%dT%H:%M:%SZ) in $((SECONDS - started)) s"
} >"$stage/manifest.txt"

rm -rf "$prefix"
mv -T "$stage" "$prefix"

# Prefixes of other keys that no run has used for 30 days go, and so do
# leftovers of interrupted builds (the lock is held: no build is running).
find "$cache" -mindepth 1 -maxdepth 1 -type d -name '*.tmp' -exec rm -rf {} +
find "$cache" -mindepth 1 -maxdepth 1 -type d ! -name '*.tmp' ! -path "$prefix" -mtime +30 \
  -exec test -f {}/manifest.txt \; -print | while read -r old; do
  log "removing $old, unused for 30 days"
  rm -rf "$old"
done
log "built $prefix in $((SECONDS - started)) s ($(du -sh "$prefix" | cut -f1))"
echo "$prefix" >&3
