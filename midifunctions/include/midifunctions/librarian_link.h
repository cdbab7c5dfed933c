#pragma once
// The link to librarian programs beside this one.

namespace mizar::midifunctions {

// Registers the link and resets the partner list; with `search` it looks for partners now.
// Answers whether the search ran.
bool InitLibrarianLink(bool search);
// Sends the close notice to every partner and empties the list; at shutdown when the link started.
void ReleaseLibrarianLink();
// The partner list is empty.
bool LibrarianLinkIsIdle();

} // namespace mizar::midifunctions
