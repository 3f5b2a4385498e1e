// Type-aware lint of the page and its end-to-end tests: promises nobody waits for, promises
// handed where a plain callback is expected, and switches that miss a case of their union.
// End-to-end tests find elements only through the harness, whose helpers find them again after
// a redraw: WebDriver's own finders throw on an element the page replaced meanwhile, and so does
// an element a script answers. That holds for every file of ui/ but the harness, whatever its
// kind, since a test may take its steps from a helper anywhere.
import svelte from 'eslint-plugin-svelte';
import tseslint from 'typescript-eslint';

const ALL_KINDS = '{ts,mts,cts,tsx,js,mjs,cjs,jsx}';

// DOM properties and methods that lead to elements (or lists of them), and the list methods that
// keep what a list holds.
const TO_ELEMENTS = new Set([
  'activeElement', 'parentElement', 'parentNode', 'firstElementChild', 'lastElementChild', 'nextElementSibling',
  'previousElementSibling', 'children', 'childNodes', 'firstChild', 'lastChild', 'nextSibling', 'previousSibling',
  'body', 'head', 'documentElement', 'scrollingElement', 'offsetParent', 'target', 'currentTarget', 'relatedTarget',
  'srcElement', 'shadowRoot', 'host', 'form', 'labels', 'control', 'options', 'selectedOptions', 'rows', 'cells',
  'tBodies', 'forms', 'elements', 'images', 'links', 'fullscreenElement', 'pointerLockElement', 'frameElement',
]);
const FINDING = new Set([
  'querySelector', 'querySelectorAll', 'getElementById', 'getElementsByClassName', 'getElementsByTagName',
  'getElementsByTagNameNS', 'getElementsByName', 'closest', 'elementFromPoint', 'elementsFromPoint', 'item',
  'namedItem', 'assignedElements', 'assignedNodes', 'cloneNode', 'composedPath',
]);
const KEEPING = new Set([
  'filter', 'slice', 'find', 'findLast', 'at', 'reverse', 'toReversed', 'sort', 'toSorted', 'concat', 'flat',
  'splice', 'pop', 'shift', 'values', 'with',
]);
const MAPPING = new Set(['map', 'flatMap']);
const SCRIPT_RUNNERS = new Set(['executeScript', 'executeAsyncScript']);

const isFunction = (n) => n && /^(ArrowFunctionExpression|FunctionExpression|FunctionDeclaration)$/.test(n.type);
const propertyName = (n) => (!n.computed && n.property.type === 'Identifier' ? n.property.name : n.property.type === 'Literal' ? String(n.property.value) : null);

/** The names a pattern binds. */
function boundNames(pattern, out = []) {
  if (!pattern) return out;
  if (pattern.type === 'Identifier') out.push(pattern.name);
  else if (pattern.type === 'ArrayPattern') pattern.elements.forEach((e) => boundNames(e, out));
  else if (pattern.type === 'ObjectPattern') pattern.properties.forEach((p) => boundNames(p.type === 'RestElement' ? p.argument : p.value, out));
  else if (pattern.type === 'RestElement') boundNames(pattern.argument, out);
  else if (pattern.type === 'AssignmentPattern') boundNames(pattern.left, out);
  return out;
}

/** Every node under `node`, parents first (type annotations left out). */
function* nodesOf(node) {
  if (!node || typeof node.type !== 'string') return;
  yield node;
  for (const [key, value] of Object.entries(node)) {
    if (key === 'parent' || key === 'typeAnnotation' || key === 'typeArguments' || key === 'typeParameters') continue;
    if (Array.isArray(value)) for (const v of value) yield* nodesOf(v);
    else if (value && typeof value === 'object') yield* nodesOf(value);
  }
}

/**
 * Whether a script, given as the function WebDriver runs (an ESTree function node), can answer a
 * DOM element: returned (at any depth of its value: inside an array or object too), or handed to the
 * callback of an async script or to a promise's resolve.
 */
function answersElements(fn) {
  const elements = new Set(); // names bound to elements
  const answerers = new Set(); // names whose call answers the script
  const isElement = (n) => {
    if (!n) return false;
    switch (n.type) {
      case 'Identifier':
        return elements.has(n.name);
      case 'MemberExpression': {
        if (n.object.type === 'Identifier' && n.object.name === 'arguments') return true; // what was handed in
        if (n.computed && n.property.type !== 'Literal') return isElement(n.object);
        const name = propertyName(n);
        return TO_ELEMENTS.has(name) || (n.computed && isElement(n.object));
      }
      case 'CallExpression': {
        if (n.callee.type !== 'MemberExpression') return false;
        const name = propertyName(n.callee);
        if (FINDING.has(name)) return true;
        if (n.callee.object.type === 'Identifier' && n.callee.object.name === 'Array' && (name === 'from' || name === 'of'))
          return n.arguments.some(isElement);
        if (!isElement(n.callee.object)) return false;
        if (KEEPING.has(name)) return true;
        if (MAPPING.has(name) && isFunction(n.arguments[0])) {
          boundNames(n.arguments[0].params[0]).forEach((p) => elements.add(p));
          return returnsElement(n.arguments[0]);
        }
        return false;
      }
      case 'ChainExpression':
      case 'TSAsExpression':
      case 'TSNonNullExpression':
      case 'TSSatisfiesExpression':
        return isElement(n.expression);
      case 'AwaitExpression':
      case 'SpreadElement':
        return isElement(n.argument);
      case 'ConditionalExpression':
        return isElement(n.consequent) || isElement(n.alternate);
      case 'LogicalExpression': // an element is never falsy, so `a && b` answers b or no element
        return (n.operator !== '&&' && isElement(n.left)) || isElement(n.right);
      case 'SequenceExpression':
        return isElement(n.expressions[n.expressions.length - 1]);
      case 'AssignmentExpression':
        return isElement(n.right);
      case 'ArrayExpression':
        return n.elements.some(isElement);
      case 'ObjectExpression':
        return n.properties.some((p) => isElement(p.type === 'Property' ? p.value : p));
      default:
        return false;
    }
  };
  // Returns of `f` itself, not of the functions inside it.
  const returnsElement = (f) => {
    if (f.body.type !== 'BlockStatement') return isElement(f.body);
    const own = [];
    const walk = (n) => {
      if (!n || typeof n.type !== 'string' || (n !== f && isFunction(n))) return;
      if (n.type === 'ReturnStatement') own.push(n.argument);
      for (const [key, value] of Object.entries(n))
        if (key !== 'parent') (Array.isArray(value) ? value : [value]).forEach((v) => v && typeof v === 'object' && walk(v));
    };
    walk(f.body);
    return own.some(isElement);
  };
  // What names hold, in two passes so that the order of declarations does not matter.
  for (let pass = 0; pass < 2; pass++) {
    for (const n of nodesOf(fn.body)) {
      if (n.type === 'VariableDeclarator' && n.init) {
        const init = n.init.type === 'AwaitExpression' ? n.init.argument : n.init;
        if (init.type === 'Identifier' && init.name === 'arguments') boundNames(n.id).forEach((x) => answerers.add(x));
        else if (init.type === 'MemberExpression' && init.object.type === 'Identifier' && init.object.name === 'arguments')
          boundNames(n.id).forEach((x) => answerers.add(x));
        if (isElement(n.init)) boundNames(n.id).forEach((x) => elements.add(x));
      } else if (n.type === 'AssignmentExpression' && n.left.type === 'Identifier' && isElement(n.right)) {
        elements.add(n.left.name);
      } else if (n.type === 'ForOfStatement' && isElement(n.right)) {
        boundNames(n.left.type === 'VariableDeclaration' ? n.left.declarations[0].id : n.left).forEach((x) => elements.add(x));
      } else if (n.type === 'NewExpression' && n.callee.type === 'Identifier' && n.callee.name === 'Promise' && isFunction(n.arguments[0])) {
        boundNames(n.arguments[0].params[0]).forEach((x) => answerers.add(x));
      } else if (n.type === 'CallExpression' && n.callee.type === 'MemberExpression' && isElement(n.callee.object) && isFunction(n.arguments[0])) {
        boundNames(n.arguments[0].params[0]).forEach((x) => elements.add(x)); // forEach, some, every, ...
      }
    }
  }
  if (returnsElement(fn)) return true;
  for (const n of nodesOf(fn.body)) {
    if (n.type !== 'CallExpression') continue;
    const callee = n.callee;
    const answering =
      (callee.type === 'Identifier' && answerers.has(callee.name)) ||
      (callee.type === 'MemberExpression' && callee.object.type === 'Identifier' && callee.object.name === 'arguments');
    if (answering && n.arguments.some(isElement)) return true;
  }
  return false;
}

/** A script's text parsed as the body of the function WebDriver runs it in; null when it does not parse. */
function scriptFunction(text) {
  try {
    const { ast } = tseslint.parser.parseForESLint(`(async function () {\n${text}\n})`, { ecmaVersion: 'latest', sourceType: 'script' });
    return ast.body[0].expression;
  } catch {
    return null;
  }
}

/** A template's text with each `${...}` as a plain value. */
const templateText = (t) => t.quasis.map((q) => q.value.cooked ?? q.value.raw).join('0');

const refuseElementScripts = {
  meta: {
    type: 'problem',
    schema: [],
    messages: {
      answers:
        'This script answers an element, which WebDriver hands over as a WebElement that a redraw makes stale: answer what the test reads (a text, a count, a flag), act inside the script, or find it through the harness.',
      unseen: 'Pass the script as written text (a literal, a template, a const of one, or a function) so that the lint can see it answers no element.',
    },
  },
  create(context) {
    const source = context.sourceCode;
    const checked = new Set();
    /** The variable an identifier names, from its scope outwards. */
    const variableOf = (id) => {
      for (let scope = source.getScope(id); scope; scope = scope.upper) {
        const v = scope.set.get(id.name);
        if (v) return v;
      }
      return null;
    };
    /** Checks the script `arg` (of the call `at`); `seen` keeps a helper passing its own parameter on from looping. */
    const checkScript = (arg, at, seen = new Set()) => {
      if (!arg) return context.report({ node: at, messageId: 'unseen' });
      if (arg.type === 'Literal' && typeof arg.value === 'string') {
        const fn = scriptFunction(arg.value);
        if (!fn) return context.report({ node: arg, messageId: 'unseen' });
        if (answersElements(fn)) context.report({ node: arg, messageId: 'answers' });
        return;
      }
      if (arg.type === 'TemplateLiteral') {
        const fn = scriptFunction(templateText(arg));
        if (!fn) return context.report({ node: arg, messageId: 'unseen' });
        if (answersElements(fn)) context.report({ node: arg, messageId: 'answers' });
        return;
      }
      if (isFunction(arg)) {
        if (answersElements(arg)) context.report({ node: arg, messageId: 'answers' });
        return;
      }
      if (arg.type === 'TSAsExpression' || arg.type === 'TSSatisfiesExpression' || arg.type === 'TSNonNullExpression')
        return checkScript(arg.expression, at, seen);
      if (arg.type !== 'Identifier') return context.report({ node: arg, messageId: 'unseen' });
      const variable = variableOf(arg);
      const def = variable?.defs[0];
      if (!def || seen.has(variable)) return context.report({ node: arg, messageId: 'unseen' });
      seen.add(variable);
      if (def.type === 'Variable' && def.parent.kind === 'const' && def.node.id.type === 'Identifier' && def.node.init)
        return checkScript(def.node.init, at, seen);
      if (def.type !== 'Parameter') return context.report({ node: arg, messageId: 'unseen' });
      // A helper that runs the script it is given: every call of it in this file hands a script seen here.
      const helper = def.node;
      const index = helper.params.indexOf(def.name);
      const named =
        helper.type === 'FunctionDeclaration' ? helper : helper.parent.type === 'VariableDeclarator' ? helper.parent : null;
      const exported = named && (named.parent.type === 'ExportNamedDeclaration' || named.parent.parent?.type === 'ExportNamedDeclaration');
      const name = named?.id.type === 'Identifier' ? named.id : null;
      if (index < 0 || !name || exported) return context.report({ node: arg, messageId: 'unseen' });
      const helperVariable = variableOf(name);
      for (const ref of helperVariable?.references ?? []) {
        const call = ref.identifier.parent;
        if (ref.identifier === name) continue;
        if (call.type !== 'CallExpression' || call.callee !== ref.identifier) {
          context.report({ node: ref.identifier, messageId: 'unseen' }); // handed on: its calls are out of sight
          continue;
        }
        checkScript(call.arguments[index], call, seen);
      }
    };
    const typeNamesElement = (n) => n && /\b(I?WebElement)\b/.test(source.getText(n));
    return {
      CallExpression(call) {
        const callee = call.callee;
        const name = callee.type === 'Identifier' ? callee.name : callee.type === 'MemberExpression' ? propertyName(callee) : null;
        if (!SCRIPT_RUNNERS.has(name) || checked.has(call)) return;
        checked.add(call);
        // Told to answer an element, or taken for one.
        let outer = call.parent;
        while (outer.type === 'AwaitExpression' || outer.type === 'ChainExpression') outer = outer.parent;
        if (typeNamesElement(call.typeArguments) || (outer.type === 'TSAsExpression' && typeNamesElement(outer.typeAnnotation)))
          return context.report({ node: call, messageId: 'answers' });
        checkScript(call.arguments[0], call);
      },
    };
  },
};

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  // Svelte's parser for components and rune modules; it hands their scripts to TypeScript's.
  ...svelte.configs.base,
  {
    files: ['src/**/*.ts', 'src/**/*.svelte', 'e2e/**/*.ts', 'check-imports.test.ts', 'e2e-rules.test.ts'],
    languageOptions: {
      parserOptions: {
        parser: tseslint.parser,
        projectService: true,
        tsconfigRootDir: import.meta.dirname,
        extraFileExtensions: ['.svelte'],
      },
    },
    plugins: { '@typescript-eslint': tseslint.plugin },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/switch-exhaustiveness-check': 'error',
    },
  },
  {
    // Every file of ui/ but the harness, whatever its kind: a helper outside e2e/, a plain-JavaScript one, JSX.
    files: [`**/*.${ALL_KINDS}`],
    ignores: ['e2e/harness.ts'],
    plugins: { orvane: { rules: { 'no-element-scripts': refuseElementScripts } } },
    rules: {
      'orvane/no-element-scripts': 'error',
      // By any object (the driver, an element, a namespace import, an alias of `until`), and taken
      // out by destructuring: the name is what is refused.
      'no-restricted-properties': [
        'error',
        ...['findElement', 'findElements'].map((property) => ({
          property,
          message: 'Find elements through the harness (actOn, clickFresh, fresh, countOf, located, eventually): they find them again after a redraw.',
        })),
        ...['elementLocated', 'elementsLocated'].map((property) => ({
          property,
          message: "Wait with the harness's located / waitForCount / gone: driver.wait fails on a redraw during the search.",
        })),
      ],
      // selenium-webdriver's own modules hand out the same finders and locators by name.
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['selenium-webdriver/*'],
              message: "Import from 'selenium-webdriver' itself, and find elements through the harness: its helpers find them again after a redraw.",
            },
          ],
        },
      ],
    },
  },
  {
    files: ['**/*.{ts,mts,cts,tsx}'],
    ignores: ['**/*.svelte.ts'],
    languageOptions: { parser: tseslint.parser },
  },
  { files: ['**/*.jsx'], languageOptions: { parserOptions: { ecmaFeatures: { jsx: true } } } },
);
