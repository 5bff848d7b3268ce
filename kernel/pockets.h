// Pockets: putting objects into the pocket of another object, taking them
// out onto squares, emptying a pocket, finding the object that holds one,
// finding and counting objects of a kind in a pocket tree, and the weight
// and bulk of an object with everything it holds.
#pragma once

struct OBJECT;

// Installs MoveToPocket, TakeObject and locate_container for the movement
// module (hooks.h); done once at start-up.
void pockets_init(void);

void move_to_pocket(OBJECT *object, OBJECT *container);
void MoveToPocket(OBJECT *object, OBJECT *container);
void TakeObject(int x, int y, OBJECT *container);
int take_from_pocket(OBJECT *object, OBJECT *container, int x, int y);
int force_from_pocket_to(OBJECT *object, OBJECT *container, int x, int y);
void spill_pocket(OBJECT *object, int x, int y);
int InPocket(OBJECT *object);
OBJECT *locate_container(OBJECT *object);
// Whether `object` is `holder` or lies anywhere in its pocket tree.
int in_tree_of(OBJECT *object, OBJECT *holder);
OBJECT *find_by_tag(int tag);

// A kind is a quantity when its template says so; a stack of it stands for
// its quantity (never less than 0), any other object for one item.
int kind_is_quantity(const char *kind);
int items_in(const OBJECT *object, int quantity_kind);
int count_named(OBJECT *pocket, const char *kind);
OBJECT *find_named(OBJECT *pocket, const char *kind);

int total_weight(OBJECT *object);
int WeighObject(OBJECT *pocket);
int total_bulk(OBJECT *object);
