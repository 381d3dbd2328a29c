// validate_glb.js - Runs the glTF validator (npm's gltf-validator, installed by the test set-up)
// on one binary glTF file. Usage: node validate_glb.js NPM_DIR FILE. Prints "errors N warnings M"
// and then every error and warning, one a line; exits 2 when the validator cannot run.
const fs = require('fs');
const path = require('path');
let validator;
try {
    validator = require(path.join(process.argv[2], 'node_modules', 'gltf-validator'));
} catch (e) {
    console.log('no validator: ' + e.message);
    process.exit(2);
}
validator.validateBytes(new Uint8Array(fs.readFileSync(process.argv[3])))
    .then((report) => {
        console.log(`errors ${report.issues.numErrors} warnings ${report.issues.numWarnings}`);
        for (const m of report.issues.messages) {
            if (m.severity <= 1) console.log(`${m.code} ${m.message} ${m.pointer || ''}`);
        }
    })
    .catch((e) => {
        console.log('validator failed: ' + e);
        process.exit(2);
    });
