// SPDX-License-Identifier: MIT
#pragma once
// The annotated configuration file and its safe writing. The configuration
// modes that save it are in save_modes.hpp.

#include <expected>
#include <string>

#include "base/error.hpp"
#include "config/settings.hpp"

// The annotated text: every key explained, written as an active line
// when it differs from the default and as a commented-out default otherwise.
std::string render_config_text(const Settings& settings);

// Fails when a text value cannot be written so that the file reads back to
// it: not valid UTF-8, a line feed or carriage return, or white space at
// either end. The error names the key.
std::expected<void, Error> check_config_values(const Settings& settings);

// Refuses settings that check_config_values refuses, before touching anything.
// Writes the rendered text to `path`, creating missing parent directories.
// The text goes to a temporary file beside the target, is flushed to disk and
// then renamed over the target, so the old file survives any failure. A
// symbolic link is kept and the file it points to is replaced; an existing
// file keeps its permission bits, a new one gets 0666 reduced by the umask.
// Where the directory refuses the temporary file but the existing regular
// file is writable, that file is rewritten in place instead: the room for the
// new text is reserved first, so a full disk or a file-size limit leaves it
// untouched, and a write that fails half way puts the old text back. A text
// over the file-size limit fails with EFBIG; it never ends the process.
std::expected<void, Error> write_config_file(const std::string& path, const Settings& settings);
