#pragma once
// One entry per tarvix command; argv[1] is the command's name.
int RunJudge(int argc, char** argv);
int RunInspect(int argc, char** argv);
int RunProtection(int argc, char** argv);
int RunScan(int argc, char** argv);
