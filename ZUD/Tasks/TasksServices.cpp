#include "ZUD/Tasks/TasksServices.h"

TTasksServices::TTasksServices() = default;

TTasksServices::~TTasksServices() = default;
