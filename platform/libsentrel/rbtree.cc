// Red-black tree with parent links and a per-tree sentinel (the classic
// insert and delete fix-ups). Records are caller pointers; the tree only
// allocates its nodes.
#include "libsentrel/rbtree.h"

#include <cstdlib>

namespace {

enum Colour { kRed, kBlack };

// child[0] is the left (smaller) side, child[1] the right. Writing the
// fix-ups over a direction keeps each mirrored case in one place.
struct Node {
  Node *child[2];
  Node *parent;
  Colour colour;
  void *data;
};

}  // namespace

// Nodes point at the embedded sentinel by address, so a tree must stay where it was allocated: a
// copied struct would have links to the old sentinel.
struct rbtree {
  Node nil;  // sentinel: black, the leaf and the root's parent
  Node *root;
  rbtree_cmp_fn cmp;
  unsigned long count;
};

namespace {

// Not meaningful for the root, whose parent is the sentinel, so callers test for the root first.
// In delete_fixup n may be the sentinel itself, but its sibling is then a real node, which keeps
// the comparison unambiguous.
int side_of(const Node *n) { return n == n->parent->child[0] ? 0 : 1; }

// Puts v where u hangs (as the root or its parent's child).
void replace_in_parent(rbtree *t, Node *u, Node *v) {
  if (u->parent == &t->nil)
    t->root = v;
  else
    u->parent->child[side_of(u)] = v;
}

// dir 0 rotates left (x's right child rises), dir 1 rotates right.
void rotate(rbtree *t, Node *x, int dir) {
  Node *y = x->child[!dir];
  x->child[!dir] = y->child[dir];
  // The sentinel's parent is left alone here, because delete_fixup may be using it to find its way
  // up from an empty position.
  if (y->child[dir] != &t->nil) y->child[dir]->parent = x;
  y->parent = x->parent;
  replace_in_parent(t, x, y);
  y->child[dir] = x;
  x->parent = y;
}

// The new node is red, so black counts are unchanged and the one thing to repair is a red node
// under a red parent. A red parent is not the root, so the grandparent is a real node. The
// sentinel above the root is black and stops the loop.
void insert_fixup(rbtree *t, Node *z) {
  while (z->parent->colour == kRed) {
    Node *gp = z->parent->parent;
    int dir = z->parent == gp->child[0] ? 0 : 1;
    Node *uncle = gp->child[!dir];
    // With a red uncle, recolouring is enough here, but the now red grandparent may clash with its
    // own parent, so the check moves up two levels.
    if (uncle->colour == kRed) {
      z->parent->colour = kBlack;
      uncle->colour = kBlack;
      gp->colour = kRed;
      z = gp;
      continue;
    }
    // An inner grandchild is first turned into an outer one. Inserting 10, 20, 15 has 15 on the
    // left of 20: rotating 20 right puts 15 above it, and the rotation of 10 below then leaves 15
    // on top of 10 and 20.
    if (z == z->parent->child[!dir]) {
      z = z->parent;
      rotate(t, z, dir);
    }
    z->parent->colour = kBlack;
    z->parent->parent->colour = kRed;
    rotate(t, z->parent->parent, !dir);
  }
  // Covers the first insert, and a recolouring that climbed to the root and turned it red.
  t->root->colour = kBlack;
}

void transplant(rbtree *t, Node *u, Node *v) {
  replace_in_parent(t, u, v);
  v->parent = u->parent;  // may write the sentinel's parent: the fix-up needs it
}

// Paths through x are one black node short. The loop either passes that shortage to the parent or
// settles it with a rotation. A red x ends the loop, and painting it black makes up the count.
void delete_fixup(rbtree *t, Node *x) {
  while (x != t->root && x->colour == kBlack) {
    int dir = side_of(x);
    Node *w = x->parent->child[!dir];
    // A red sibling has black children, so rotating it above the parent gives x a black sibling
    // and leads into one of the cases below.
    if (w->colour == kRed) {
      w->colour = kBlack;
      x->parent->colour = kRed;
      rotate(t, x->parent, dir);
      w = x->parent->child[!dir];
    }
    // Reddening the sibling makes both sides equally short, which moves the shortage to the
    // parent.
    if (w->child[0]->colour == kBlack && w->child[1]->colour == kBlack) {
      w->colour = kRed;
      x = x->parent;
      continue;
    }
    // The red child is on the near side. This rotation brings it to the far side, the shape the
    // final step needs.
    if (w->child[!dir]->colour == kBlack) {
      w->child[dir]->colour = kBlack;
      w->colour = kRed;
      rotate(t, w, !dir);
      w = x->parent->child[!dir];
    }
    w->colour = x->parent->colour;
    x->parent->colour = kBlack;
    w->child[!dir]->colour = kBlack;
    rotate(t, x->parent, dir);
    // The shortage is settled, so pointing x at the root ends the loop.
    x = t->root;
  }
  x->colour = kBlack;
}

// The comparator receives the key first and the stored record second, the same order as in
// rbtree_insert, so both descend the same way.
Node *find_node(const rbtree *t, const void *key) {
  Node *n = t->root;
  while (n != &t->nil) {
    int c = t->cmp(key, n->data);
    if (c == 0) return n;
    n = n->child[c > 0];
  }
  return nullptr;
}

Node *minimum(const rbtree *t, Node *n) {
  while (n->child[0] != &t->nil) n = n->child[0];
  return n;
}

// A non-zero callback result ends the walk and is passed up unchanged. An order matching none of
// the four constants visits nothing and returns 0.
int visit(const rbtree *t, const Node *n, int order, rbtree_visit_fn cb, void *arg) {
  if (n == &t->nil) return 0;
  int first_side = order == RBTREE_DESCENDING ? 1 : 0;
  const Node *first = n->child[first_side], *second = n->child[!first_side];
  int r;
  if (order == RBTREE_PREORDER && (r = cb(n->data, arg)) != 0) return r;
  if ((r = visit(t, first, order, cb, arg)) != 0) return r;
  if ((order == RBTREE_INORDER || order == RBTREE_DESCENDING) && (r = cb(n->data, arg)) != 0)
    return r;
  if ((r = visit(t, second, order, cb, arg)) != 0) return r;
  if (order == RBTREE_POSTORDER && (r = cb(n->data, arg)) != 0) return r;
  return 0;
}

void free_nodes(rbtree *t, Node *n, void (*destructor)(void *)) {
  // Iterative: walk down to a leaf-most node, free it, climb.
  while (n != &t->nil) {
    if (n->child[0] != &t->nil) {
      n = n->child[0];
    } else if (n->child[1] != &t->nil) {
      n = n->child[1];
    } else {
      Node *parent = n->parent;
      // Clearing the parent's link stops the climb from descending into the freed node again. It
      // must precede the free, since side_of compares against this node's links.
      if (parent != &t->nil) parent->child[side_of(n)] = &t->nil;
      if (destructor) destructor(n->data);
      std::free(n);
      n = parent;
    }
  }
}

}  // namespace

extern "C" {

rbtree *rbtree_create(rbtree_cmp_fn cmp) {
  if (!cmp) return nullptr;
  auto *t = static_cast<rbtree *>(std::calloc(1, sizeof(rbtree)));
  if (!t) return nullptr;
  t->nil.colour = kBlack;
  // The sentinel links to itself and is black, so the fix-ups can read colours and parents at the
  // edges without null checks.
  t->nil.child[0] = t->nil.child[1] = t->nil.parent = &t->nil;
  t->root = &t->nil;
  t->cmp = cmp;
  return t;
}

int rbtree_insert(rbtree *t, void *data) {
  Node *parent = &t->nil;
  Node *cur = t->root;
  int c = 0;
  while (cur != &t->nil) {
    parent = cur;
    c = t->cmp(data, cur->data);
    // Duplicates are refused before anything is allocated, and the record stays with the caller.
    if (c == 0) return RBTREE_EDUPE;
    cur = cur->child[c > 0];
  }
  auto *z = static_cast<Node *>(std::malloc(sizeof(Node)));
  if (!z) return RBTREE_ENOMEM;
  z->data = data;
  z->child[0] = z->child[1] = &t->nil;
  z->parent = parent;
  z->colour = kRed;
  if (parent == &t->nil)
    t->root = z;
  else
    parent->child[c > 0] = z;
  insert_fixup(t, z);
  t->count++;
  return 0;
}

void *rbtree_find(const rbtree *t, const void *key) {
  if (!t) return nullptr;
  Node *n = find_node(t, key);
  return n ? n->data : nullptr;
}

void *rbtree_remove(rbtree *t, const void *key) {
  if (!t) return nullptr;
  Node *z = find_node(t, key);
  if (!z) return nullptr;
  void *data = z->data;
  Node *y = z;
  Colour removed = y->colour;
  Node *x;
  if (z->child[0] == &t->nil) {
    x = z->child[1];
    transplant(t, z, x);
  } else if (z->child[1] == &t->nil) {
    x = z->child[0];
    transplant(t, z, x);
  } else {
    // The smallest node on the right is relinked into z's place and takes z's colour, so records
    // do not move between nodes. What the tree loses is the colour at y's old position, held in
    // removed.
    y = minimum(t, z->child[1]);
    removed = y->colour;
    x = y->child[1];
    if (y->parent == z) {
      // Looks redundant for a real child, but x may be the sentinel, and delete_fixup starts from
      // its parent.
      x->parent = y;
    } else {
      transplant(t, y, x);
      y->child[1] = z->child[1];
      y->child[1]->parent = y;
    }
    transplant(t, z, y);
    y->child[0] = z->child[0];
    y->child[0]->parent = y;
    y->colour = z->colour;
  }
  if (removed == kBlack) delete_fixup(t, x);
  // Undoes the temporary parent that transplant or the branch above may have stored in the
  // sentinel.
  t->nil.parent = &t->nil;
  std::free(z);
  t->count--;
  return data;
}

int rbtree_traverse_node(const rbtree *t, int order, rbtree_visit_fn cb, void *arg) {
  if (!t || !cb) return 0;
  return visit(t, t->root, order, cb, arg);
}

unsigned long rbtree_num_nodes(const rbtree *t) { return t ? t->count : 0; }

void rbtree_destroy(rbtree *t, void (*destructor)(void *data)) {
  if (!t) return;
  // A null destructor leaves the records to the caller and frees just the nodes.
  free_nodes(t, t->root, destructor);
  std::free(t);
}

}  // extern "C"
