// portopen.h - Opening the game port to the internet: the router's port mapping and the tunnel.
#pragma once

#include <cstddef>

// Router port mapping (UPnP IGD). upnp_open: 1 when the port is mapped (external address in
// external_ip, possibly empty), else 0 with a sentence in err. upnp_renew repeats the mapping;
// upnp_close removes it. Blocking; never two at once.
int upnp_open(int port, char *external_ip, size_t ext_size, char *err, size_t err_size);
void upnp_renew();
void upnp_close();

// The tunnel program (VEK_CLOUDFLARED, else on the PATH; never downloaded). tunnel_open starts it
// for 127.0.0.1:port and waits for its public address (a wss:// text in address): 1, else 0 with
// a sentence in err. say(text) reports progress on the calling thread. tunnel_close stops it.
int tunnel_open(int port, char *address, size_t address_size, char *err, size_t err_size, void (*say)(const char *));
void tunnel_close();
