// The Disk view: renderDisk and what it draws.
"use strict";
