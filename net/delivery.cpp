#include "net/delivery.h"

// Placeholder until outgoing delivery lands: jobs are dropped.
void dispatchJobs(std::vector<SendJob>) {}
