// listing.h - The hosted-game listing beyond what mp.h declares: ticks, settings and the picture.
#pragma once

// Called every frame while hosting: counts down to the next check-in (every 60 s of game time).
void online_host_tick(float dt, int players);
int online_host_tunnel();  // 1 while the listing runs through a started tunnel
void online_host_set_max(int max);
void online_host_friends(int flag);
void online_host_listing(const char *description, const char *genre);  // null means empty
// The listing's picture from PNG bytes (1 to 153,599; other sizes are ignored); uploaded when live.
void online_host_picture(const unsigned char *png, int size);
