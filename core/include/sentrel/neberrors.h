/*
 * neberrors.h - result codes of the broker-module interface.
 *
 * Loader and registration calls answer OK (0), ERROR (-2) or one of the NEBERROR_ codes.
 * A callback answers 206 to take an action over and 207 to cancel it; either ends the walk
 * over the callbacks of that record.
 */
#ifndef SENTREL_NEBERRORS_H
#define SENTREL_NEBERRORS_H

#define NEB_OK 0
#define NEB_ERROR -1
#define NEB_TRUE 1
#define NEB_FALSE 0

#define NEBERROR_NOMEM 100 /* declared for modules; the core never returns it */

#define NEBERROR_NOCALLBACKFUNC 200
#define NEBERROR_NOCALLBACKLIST 201
#define NEBERROR_CALLBACKBOUNDS 202
#define NEBERROR_CALLBACKNOTFOUND 203
#define NEBERROR_NOMODULEHANDLE 204
#define NEBERROR_BADMODULEHANDLE 205
#define NEBERROR_CALLBACKOVERRIDE 206
#define NEBERROR_CALLBACKCANCEL 207

#define NEBERROR_NOMODULE 300

#define NEBERROR_MODINFOBOUNDS 400

#endif /* SENTREL_NEBERRORS_H */
