// The page's shell: element builder, API client, polling, actions, views.
"use strict";
