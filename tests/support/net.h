#pragma once

// A port on 127.0.0.1 with nothing listening on it, so that a connection to it
// is refused: bound to a free port, then closed again at once.
int closed_port();
