/*
 * Fixed-size set of bit positions 0..size-1. A new map has every bit clear;
 * a map of 0 bits is valid. Positions past the end read as clear and are
 * refused by bitmap_set.
 */
#ifndef LIBSENTREL_BITMAP_H
#define LIBSENTREL_BITMAP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bitmap bitmap;

bitmap *bitmap_create(unsigned long size);
void bitmap_destroy(bitmap *bm);
/* 0, or -1 for a position past the end (or a NULL map). */
int bitmap_set(bitmap *bm, unsigned long pos);
int bitmap_unset(bitmap *bm, unsigned long pos);
/* 1 when set, 0 when clear, past the end or for a NULL map. */
int bitmap_isset(const bitmap *bm, unsigned long pos);
/* Clears every bit. */
void bitmap_clear(bitmap *bm);
/* first |= second; first grows to second's size when smaller. 0, or -1 when
 * it cannot grow (first is then unchanged). */
int bitmap_unite(bitmap *first, const bitmap *second);
unsigned long bitmap_count_set_bits(const bitmap *bm);
/* The number of positions (the size given at creation, or grown to). */
unsigned long bitmap_cardinality(const bitmap *bm);

#ifdef __cplusplus
}
#endif
#endif
