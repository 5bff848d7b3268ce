// Objects coming into being and leaving the world: the initial items and
// init function of a new object, creating objects of a kind in a container,
// taking and moving numbers of items (merging stacks), the consequences of
// damage, destruction with the purge of every reference to the destroyed
// object, the sweep of switched-off objects, and the lookup by save id.
#pragma once

struct OBJECT;

// Set when a quantity operation switched an object off; the sweep runs only
// while it is set.
extern unsigned char pending_destroy;

// Installs DestroyObject and purge_references for the objects module
// (hooks.h); done once at start-up.
void create_init(void);

void populate_object(OBJECT *object);
void create_in_container(OBJECT *container, const char *kind, int count);
// 1 done; 0 when the pocket tree holds too few (then nothing changes).
int take_quantity(OBJECT *container, const char *kind, int count);
int transfer_quantity(OBJECT *from, OBJECT *to, const char *kind, int count);
void CheckHurt(OBJECT *object);
void DestroyObject(OBJECT *object);
void purge_references(OBJECT *object);
void purge_references_in(OBJECT **pointer, OBJECT *object);
void destroy_pending(void);
OBJECT *find_by_save_id(int id);
