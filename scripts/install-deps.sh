#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need (only what is missing).
set -euo pipefail
packages=(
  build-essential g++ cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev            # libFuzzer targets
  clang-format                        # the format check of the normal stage
  lld                                 # the linker
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev openssl zlib1g-dev libjpeg-dev libzip-dev
  libsqlite3-dev libcups2-dev       # fake database server in tests; printers
  cups-daemon cups-client           # the private print scheduler of the printing tests
  python3 util-linux procps p7zip-full iproute2
  python3-aiosmtpd                    # the SMTP server of the e-mail tests
  media-types                         # /etc/mime.types: content types of attachments
  xdg-utils                           # xdg-email: the hand-off of mail to the user's mail program
  liblua5.4-dev                     # the Lua state holder
  python3-dbf                       # xBase tables written by an independent writer in tests
  python3-dbfread                   # xBase tables read by an independent reader in tests
  libxml2-dev                         # the courier XML documents
  libxml2-utils                       # xmllint: well-formedness checks of the courier tests
  libcurl4-openssl-dev                # courier HTTPS requests, self-update downloads, FTP benchmark
  libburn-dev                         # the disc burner (drives, recording)
  libisofs-dev                        # ISO 9660 images of a folder for the disc burner
  libarchive-dev                      # 7z packs of the self-update; ISO images read back in tests
  python3-pyftpdlib                   # the FTP server of the upload tests
  python3-openssl                     # TLS of that FTP server
  vsftpd                              # the FTP server that demands TLS session reuse
  qt6-base-dev                        # the widgets: Qt 6 Core, Gui, Widgets, PrintSupport, Test
  xvfb                                # an X server for the screenshot tests (xvfb-run)
  xauth                               # xvfb-run's authority file
  libxcb1-dev                         # XCB: the window titles the X server holds, read by the GUI screenshot tests
  libhunspell-dev                     # spell checking of memos
  hunspell-en-us                      # the spell checker's English dictionary
  gnumeric                            # ssconvert: the grid's spreadsheet export read back in tests
  ghostscript                         # reads back the text of PDF files printed by the GUI tests
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
