#!/bin/sh
# Validates AppStream metainfo files offline, every finding failing as
# appstream 1.0 makes warnings fail, but for one: the program has no homepage
# of its own to name. appstream 0.16 (Debian 12) neither warns of that nor
# knows the tag, so it is overridden only where the validator knows it.
set -eu
override=""
if ! appstreamcli --version | grep -q 'version: 0\.'; then
  override="--override=url-homepage-missing=info"
fi
# shellcheck disable=SC2086  # the override is one word or none
exec appstreamcli validate --no-net $override "$@"
