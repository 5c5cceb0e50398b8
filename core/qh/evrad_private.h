/*
 * evrad_private.h - what the query socket and the event radio tell each other inside this
 * room: the radio forgets a connection the socket lets go of, and asks whether the request
 * it is serving keeps its connection open ("@"), and has the socket's waiting replies to a
 * connection sent before it writes there itself.
 */
#ifndef SENTREL_QH_EVRAD_PRIVATE_H
#define SENTREL_QH_EVRAD_PRIVATE_H

void evrad_forget_subscriber(int sd);
bool qh_request_keeps_connection();
void qh_flush_replies_to(int sd);

#endif /* SENTREL_QH_EVRAD_PRIVATE_H */
