// SPDX-License-Identifier: MIT
#include "x11/window_manager.hpp"

#include <cstring>
#include <string>

#include "x11/xcb_util.hpp"

namespace {

// Longer names are cut here; the kinds are told by their first words.
constexpr std::uint32_t NAME_WORDS = 16;

// Sizes are compared first, so the loop's index is valid in both views. A prefix therefore never
// counts as equal here; begins_with_word cuts the name to the word's length before it calls this.
bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII letters, whatever the locale: 'W' (87) becomes 87 - 65 + 97 = 119, 'w'.
        // Other bytes, those of UTF-8 sequences included, must match exactly.
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// `name` is `word` alone or `word` followed by a space and anything.
bool begins_with_word(std::string_view name, std::string_view word) {
    // The length test comes first, so the cut piece has exactly the word's length.
    if (name.size() < word.size() || !same_letters(name.substr(0, word.size()), word))
        return false;
    // The next character is read only when the name is longer than the word. "IceWM 3" has a space
    // at index 5 and matches; "IceWMX" has an X there and does not.
    return name.size() == word.size() || name[word.size()] == ' ';
}

// Only queues the request; take() collects the reply. Several questions can so be sent before the
// first wait and share one round trip. `words` limits the value in four-byte units, and the
// property is not deleted.
xcb_get_property_cookie_t ask(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                              xcb_atom_t type, std::uint32_t words) {
    return xcb_get_property(connection, 0, window, name, type, 0, words);
}

// The reply, or the connection's error; an X error (the window is gone) or a
// property of another type or format is an empty reply.
std::expected<XcbReply<xcb_get_property_reply_t>, Error> take(xcb_connection_t* connection,
                                                              xcb_get_property_cookie_t cookie) {
    xcb_generic_error_t* raw_error = nullptr;
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, cookie, &raw_error));
    // Takes ownership at once, so the error is freed on each path out.
    XcbReply<xcb_generic_error_t> error(raw_error);
    // With neither a reply nor an X error, the connection itself has failed. An X error alone
    // falls through and returns a null reply, which callers must test for.
    if (!reply && !error)
        return std::unexpected(connection_error(xcb_connection_has_error(connection)));
    return reply;
}

// The first window of a WINDOW property of format 32.
std::optional<xcb_window_t> window_of(const XcbReply<xcb_get_property_reply_t>& reply) {
    // A missing property has type None and fails the type test; the length test keeps the copy
    // below from reading past an empty value.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) < 4)
        return std::nullopt;
    xcb_window_t window = 0;
    std::memcpy(&window, xcb_get_property_value(reply.get()), sizeof window);
    return window;
}

} // namespace

WindowManagerKind kind_from_name(std::string_view name) {
    if (begins_with_word(name, "IceWM"))
        return WindowManagerKind::IceWm;
    if (begins_with_word(name, "Window Maker") || begins_with_word(name, "WindowMaker"))
        return WindowManagerKind::WindowMaker;
    return WindowManagerKind::Other;
}

RunningWindowManager identify_from(std::optional<xcb_window_t> check,
                                   std::optional<xcb_window_t> check_of_check,
                                   std::optional<std::string_view> name,
                                   std::optional<xcb_window_t> noticeboard) {
    // An empty check_of_check also differs from `check`, so a window that is gone and one that
    // names another window both give the default result.
    if (!check || *check == XCB_NONE || check_of_check != check)
        return {};
    RunningWindowManager running{.check_window = *check};
    // A name, once present, decides alone: "Fluxbox" gives Other even if the noticeboard equals
    // the check window. Only without a name is the noticeboard consulted.
    if (name)
        running.kind = kind_from_name(*name);
    else if (noticeboard == check)
        running.kind = WindowManagerKind::WindowMaker;
    return running;
}

void watch_root_properties(xcb_connection_t* connection, xcb_window_t root) {
    // This replaces the client's earlier mask on the root, so further root events must be added to
    // ROOT_EVENT_MASK, not selected by a second call.
    const std::uint32_t mask = ROOT_EVENT_MASK;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
}

bool names_window_manager(const WindowManagerAtoms& atoms, xcb_atom_t atom) {
    // Atoms that were not interned stay XCB_ATOM_NONE; without this test an event atom of None
    // would match them.
    return atom != XCB_ATOM_NONE &&
           (atom == atoms.supporting_wm_check || atom == atoms.noticeboard);
}

std::expected<RunningWindowManager, Error>
identify_window_manager(xcb_connection_t* connection, xcb_window_t root,
                        const WindowManagerAtoms& atoms) {
    const auto root_check = ask(connection, root, atoms.supporting_wm_check, XCB_ATOM_WINDOW, 1);
    // Sent before the first take(), so that both root properties cost one round trip.
    const auto root_board = ask(connection, root, atoms.noticeboard, XCB_ATOM_WINDOW, 1);
    auto check_reply = take(connection, root_check);
    if (!check_reply)
        return pass_error(check_reply);
    auto board_reply = take(connection, root_board);
    if (!board_reply)
        return pass_error(board_reply);
    const std::optional<xcb_window_t> check = window_of(*check_reply);
    // Stops here without the second round trip, as there is no window to ask.
    if (!check || *check == XCB_NONE)
        return RunningWindowManager{};

    // The check window names itself (else it is a dead one's) and perhaps the
    // window manager; any type of text will do for the name.
    const auto own_check = ask(connection, *check, atoms.supporting_wm_check, XCB_ATOM_WINDOW, 1);
    // Sixteen words are 64 bytes, while the longest name tested, "Window Maker", has 12, so the
    // cut cannot change the kind.
    const auto own_name =
        ask(connection, *check, atoms.net_wm_name, XCB_GET_PROPERTY_TYPE_ANY, NAME_WORDS);
    auto own_check_reply = take(connection, own_check);
    if (!own_check_reply)
        return pass_error(own_check_reply);
    auto name_reply = take(connection, own_name);
    if (!name_reply)
        return pass_error(name_reply);
    // The view points into name_reply's memory, which must stay alive until identify_from has
    // returned.
    std::optional<std::string_view> name;
    // Without a text property the name stays empty, which lets the noticeboard decide.
    if (*name_reply && (*name_reply)->format == 8 && (*name_reply)->type != XCB_ATOM_NONE)
        name = std::string_view(
            static_cast<const char*>(xcb_get_property_value(name_reply->get())),
            static_cast<std::size_t>(xcb_get_property_value_length(name_reply->get())));
    return identify_from(check, window_of(*own_check_reply), name, window_of(*board_reply));
}

void watch_window_manager_end(xcb_connection_t* connection, xcb_window_t check_window) {
    // On the window itself this mask brings its DestroyNotify; it replaces whatever this client
    // had selected there.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, check_window, XCB_CW_EVENT_MASK, &mask);
}
