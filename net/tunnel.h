// tunnel.h - Tests only: the tunnel's poll interval (100 ms normally) so that its waits run quickly.
#pragma once

void tunnel_testing_poll_ms(int ms);
