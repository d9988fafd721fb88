#pragma once

namespace tarvel {

// A restart in place (execve) keeps the process id, so the children of the image it replaced are now
// this image's: the window's web processes end when the exec closes their connection, and nothing here
// knows to wait for them, so each would stay a zombie until the program ends. Waits for every child there
// is now, each on a thread of its own and by its own id, so a child that never ends holds up nobody.
// Called first thing, before this image starts any child of its own whose end other code waits for
// (xdg-open, the web processes): then every child it finds belongs to the image before.
void reap_inherited_children();

}  // namespace tarvel
