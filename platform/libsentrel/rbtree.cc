// Red-black tree with parent links and a per-tree sentinel (the classic
// insert and delete fix-ups). Records are caller pointers; the tree only
// allocates its nodes.
#include "libsentrel/rbtree.h"

#include <cstdlib>

namespace {

enum Colour { kRed, kBlack };

struct Node {
  Node *left, *right, *parent;
  Colour colour;
  void *data;
};

}  // namespace

struct rbtree {
  Node nil;  // sentinel: black, the leaf and the root's parent
  Node *root;
  rbtree_cmp_fn cmp;
  unsigned long count;
};

namespace {

void rotate_left(rbtree *t, Node *x) {
  Node *y = x->right;
  x->right = y->left;
  if (y->left != &t->nil) y->left->parent = x;
  y->parent = x->parent;
  if (x->parent == &t->nil)
    t->root = y;
  else if (x == x->parent->left)
    x->parent->left = y;
  else
    x->parent->right = y;
  y->left = x;
  x->parent = y;
}

void rotate_right(rbtree *t, Node *x) {
  Node *y = x->left;
  x->left = y->right;
  if (y->right != &t->nil) y->right->parent = x;
  y->parent = x->parent;
  if (x->parent == &t->nil)
    t->root = y;
  else if (x == x->parent->right)
    x->parent->right = y;
  else
    x->parent->left = y;
  y->right = x;
  x->parent = y;
}

void insert_fixup(rbtree *t, Node *z) {
  while (z->parent->colour == kRed) {
    Node *gp = z->parent->parent;
    if (z->parent == gp->left) {
      Node *uncle = gp->right;
      if (uncle->colour == kRed) {
        z->parent->colour = kBlack;
        uncle->colour = kBlack;
        gp->colour = kRed;
        z = gp;
        continue;
      }
      if (z == z->parent->right) {
        z = z->parent;
        rotate_left(t, z);
      }
      z->parent->colour = kBlack;
      z->parent->parent->colour = kRed;
      rotate_right(t, z->parent->parent);
    } else {
      Node *uncle = gp->left;
      if (uncle->colour == kRed) {
        z->parent->colour = kBlack;
        uncle->colour = kBlack;
        gp->colour = kRed;
        z = gp;
        continue;
      }
      if (z == z->parent->left) {
        z = z->parent;
        rotate_right(t, z);
      }
      z->parent->colour = kBlack;
      z->parent->parent->colour = kRed;
      rotate_left(t, z->parent->parent);
    }
  }
  t->root->colour = kBlack;
}

void transplant(rbtree *t, Node *u, Node *v) {
  if (u->parent == &t->nil)
    t->root = v;
  else if (u == u->parent->left)
    u->parent->left = v;
  else
    u->parent->right = v;
  v->parent = u->parent;  // may write the sentinel's parent: the fix-up needs it
}

void delete_fixup(rbtree *t, Node *x) {
  while (x != t->root && x->colour == kBlack) {
    if (x == x->parent->left) {
      Node *w = x->parent->right;
      if (w->colour == kRed) {
        w->colour = kBlack;
        x->parent->colour = kRed;
        rotate_left(t, x->parent);
        w = x->parent->right;
      }
      if (w->left->colour == kBlack && w->right->colour == kBlack) {
        w->colour = kRed;
        x = x->parent;
        continue;
      }
      if (w->right->colour == kBlack) {
        w->left->colour = kBlack;
        w->colour = kRed;
        rotate_right(t, w);
        w = x->parent->right;
      }
      w->colour = x->parent->colour;
      x->parent->colour = kBlack;
      w->right->colour = kBlack;
      rotate_left(t, x->parent);
      x = t->root;
    } else {
      Node *w = x->parent->left;
      if (w->colour == kRed) {
        w->colour = kBlack;
        x->parent->colour = kRed;
        rotate_right(t, x->parent);
        w = x->parent->left;
      }
      if (w->right->colour == kBlack && w->left->colour == kBlack) {
        w->colour = kRed;
        x = x->parent;
        continue;
      }
      if (w->left->colour == kBlack) {
        w->right->colour = kBlack;
        w->colour = kRed;
        rotate_left(t, w);
        w = x->parent->left;
      }
      w->colour = x->parent->colour;
      x->parent->colour = kBlack;
      w->left->colour = kBlack;
      rotate_right(t, x->parent);
      x = t->root;
    }
  }
  x->colour = kBlack;
}

Node *find_node(const rbtree *t, const void *key) {
  Node *n = t->root;
  while (n != &t->nil) {
    int c = t->cmp(key, n->data);
    if (c == 0) return n;
    n = c < 0 ? n->left : n->right;
  }
  return nullptr;
}

Node *minimum(const rbtree *t, Node *n) {
  while (n->left != &t->nil) n = n->left;
  return n;
}

int visit(const rbtree *t, const Node *n, int order, rbtree_visit_fn cb, void *arg) {
  if (n == &t->nil) return 0;
  const Node *first = order == RBTREE_DESCENDING ? n->right : n->left;
  const Node *second = order == RBTREE_DESCENDING ? n->left : n->right;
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
    if (n->left != &t->nil) {
      n = n->left;
    } else if (n->right != &t->nil) {
      n = n->right;
    } else {
      Node *parent = n->parent;
      if (parent != &t->nil) {
        if (parent->left == n)
          parent->left = &t->nil;
        else
          parent->right = &t->nil;
      }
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
  t->nil.left = t->nil.right = t->nil.parent = &t->nil;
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
    if (c == 0) return RBTREE_EDUPE;
    cur = c < 0 ? cur->left : cur->right;
  }
  auto *z = static_cast<Node *>(std::malloc(sizeof(Node)));
  if (!z) return RBTREE_ENOMEM;
  z->data = data;
  z->left = z->right = &t->nil;
  z->parent = parent;
  z->colour = kRed;
  if (parent == &t->nil)
    t->root = z;
  else if (c < 0)
    parent->left = z;
  else
    parent->right = z;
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
  if (z->left == &t->nil) {
    x = z->right;
    transplant(t, z, z->right);
  } else if (z->right == &t->nil) {
    x = z->left;
    transplant(t, z, z->left);
  } else {
    y = minimum(t, z->right);
    removed = y->colour;
    x = y->right;
    if (y->parent == z) {
      x->parent = y;
    } else {
      transplant(t, y, y->right);
      y->right = z->right;
      y->right->parent = y;
    }
    transplant(t, z, y);
    y->left = z->left;
    y->left->parent = y;
    y->colour = z->colour;
  }
  if (removed == kBlack) delete_fixup(t, x);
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
  free_nodes(t, t->root, destructor);
  std::free(t);
}

}  // extern "C"
