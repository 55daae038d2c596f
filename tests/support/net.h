#pragma once

// Binds the socket `fd` to a free port on 127.0.0.1 and returns that port.
int bind_to_free_loopback_port(int fd);

// A port on 127.0.0.1 with nothing listening on it, so that a connection to it
// is refused: bound to a free port, then closed again at once.
int closed_port();
